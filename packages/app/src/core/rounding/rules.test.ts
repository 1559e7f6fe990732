import { describe, expect, it } from 'vitest';
import { choiceOf, describeRounding, projectRoundingOf, workspaceRuleOf } from './rules';

describe('rounding rules in forms', () => {
  it.each([
    ['a rule', { mode: 'up', minutes: 15 }, true, { choice: 'up', minutes: 15 }],
    ['a project without rounding', { mode: 'none' }, true, { choice: 'none', minutes: 15 }],
    ['a project that follows', null, true, { choice: 'follow', minutes: 15 }],
    ['a workspace without a rule', null, false, { choice: 'none', minutes: 15 }],
  ] as const)('reads %s', (_name, stored, follows, form) => {
    expect(choiceOf(stored, follows)).toEqual(form);
  });

  it('writes back what the service takes', () => {
    expect(projectRoundingOf('follow', 15)).toBeNull();
    expect(projectRoundingOf('none', 15)).toEqual({ mode: 'none' });
    expect(projectRoundingOf('nearest', 6)).toEqual({ mode: 'nearest', minutes: 6 });
    expect(workspaceRuleOf('none', 15)).toBeNull();
    expect(workspaceRuleOf('down', 60)).toEqual({ mode: 'down', minutes: 60 });
  });

  it.each([
    [{ mode: 'up', minutes: 15 }, 'Rounded up to 15 min per entry'],
    [{ mode: 'down', minutes: 6 }, 'Rounded down to 6 min per entry'],
    [{ mode: 'nearest', minutes: 60 }, 'Rounded to the nearest 1 hour per entry'],
  ] as const)('names %o as the service does', (rule, text) => {
    expect(describeRounding(rule)).toBe(text);
  });
});
