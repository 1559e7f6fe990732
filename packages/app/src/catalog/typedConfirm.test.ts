import { describe, expect, it } from 'vitest';
import { confirmsName } from './typedConfirm';

describe('confirmsName', () => {
  it.each([
    ['Acme', 'Acme', true],
    [' Acme ', 'Acme', true],
    ['Acme', '  Acme ', true],
    ['  Acme', 'Acme  ', true],
    ['acme', 'Acme', false],
    ['Acm', 'Acme', false],
    ['', '   ', false],
    ['Ac me', 'Acme', false],
  ])('%j confirms %j: %s', (typed, name, expected) => expect(confirmsName(typed, name)).toBe(expected));
});
