import type { FieldErrors } from '@/core/forms/rules';

export const MAX_BUG_REPORT_LENGTH = 2000;

export interface BugReportForm {
  description: string;
  pageUrl: string;
}

/** Characters as a person counts them (a letter outside the basic plane is one). */
const length = (text: string) => [...text].length;

export function validateBugReport(form: BugReportForm): FieldErrors<'description'> {
  if (form.description.trim() === '') return { description: 'Description is required' };
  if (length(form.description) > MAX_BUG_REPORT_LENGTH)
    return { description: `Description must be at most ${MAX_BUG_REPORT_LENGTH} characters` };
  return {};
}
