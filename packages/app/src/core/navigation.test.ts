import { describe, expect, it } from 'vitest';
import { safeRedirect } from './navigation';

describe('safeRedirect', () => {
  it.each([
    [undefined, '/'],
    ['', '/'],
    ['/calendar', '/calendar'],
    ['/settings?tab=x#y', '/settings?tab=x#y'],
    [['/reports', '/x'], '/reports'],
    ['https://elsewhere.example/', '/'],
    ['//elsewhere.example/', '/'],
    ['/\\elsewhere.example', '/'],
    ['javascript:alert(1)', '/'],
    ['calendar', '/'],
  ])('%j → %s', (value, target) => expect(safeRedirect(value)).toBe(target));
});
