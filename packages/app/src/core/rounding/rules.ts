// Billed time is rounded per entry by a rule of the workspace, which a project may override. The
// service applies the rules; the pages only choose them and name them.
import type { Schemas } from '@/core/service/client';

/** A workspace's rule, as the service takes and answers it. */
export type RoundingRule = NonNullable<Schemas['RoundingRule']>;
export type RoundingMode = RoundingRule['mode'];
export type RoundingMinutes = RoundingRule['minutes'];
/** What a project says: its own rule, `{ mode: 'none' }`, or null to follow the workspace. */
export type ProjectRounding = Schemas['ProjectRounding'];

/** The choice in a form: a rule's mode, no rounding, or (projects only) the workspace's rule. */
export type RoundingChoice = RoundingMode | 'none' | 'follow';

export const ROUNDING_MINUTES: readonly RoundingMinutes[] = [1, 5, 6, 10, 15, 30, 60];
export const DEFAULT_ROUNDING_MINUTES = 15;

const isRule = (r: ProjectRounding | RoundingRule | undefined): r is RoundingRule =>
  !!r && r.mode !== 'none' && typeof r.minutes === 'number';

/** "15 min", "1 hour". */
export function stepText(minutes: number): string {
  return minutes === 60 ? '1 hour' : `${minutes} min`;
}

/** "Rounded up to 15 min per entry", as the service names a rule. */
export function describeRounding(rule: RoundingRule): string {
  const step = stepText(rule.minutes);
  if (rule.mode === 'up') return `Rounded up to ${step} per entry`;
  if (rule.mode === 'down') return `Rounded down to ${step} per entry`;
  return `Rounded to the nearest ${step} per entry`;
}

/** The form's fields for a stored rule; `follows` for a project's null. */
export function choiceOf(
  rounding: ProjectRounding | RoundingRule | null | undefined,
  follows: boolean,
): { choice: RoundingChoice; minutes: number } {
  if (isRule(rounding)) return { choice: rounding.mode, minutes: rounding.minutes };
  if (rounding && rounding.mode === 'none') return { choice: 'none', minutes: DEFAULT_ROUNDING_MINUTES };
  return { choice: follows ? 'follow' : 'none', minutes: DEFAULT_ROUNDING_MINUTES };
}

/** A workspace's rule from the form: none is null. */
export function workspaceRuleOf(choice: RoundingChoice, minutes: number): RoundingRule | null {
  return choice === 'none' || choice === 'follow' ? null : { mode: choice, minutes: minutes as RoundingMinutes };
}

/** A project's rounding from the form. */
export function projectRoundingOf(choice: RoundingChoice, minutes: number): ProjectRounding {
  if (choice === 'follow') return null;
  if (choice === 'none') return { mode: 'none' };
  return { mode: choice, minutes: minutes as RoundingMinutes };
}
