import { MAX_DESCRIPTION_LENGTH, textLength, type FieldErrors } from '@/core/forms/rules';

export const MAX_BUG_REPORT_LENGTH = MAX_DESCRIPTION_LENGTH;

export interface BugReportForm {
  description: string;
  pageUrl: string;
}

export function validateBugReport(form: BugReportForm): FieldErrors<'description'> {
  if (form.description.trim() === '') return { description: 'Description is required' };
  if (textLength(form.description) > MAX_BUG_REPORT_LENGTH)
    return { description: `Description must be at most ${MAX_BUG_REPORT_LENGTH} characters` };
  return {};
}
