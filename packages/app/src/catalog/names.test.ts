import { describe, expect, it } from 'vitest';
import { findNamed } from './names';

describe('findNamed', () => {
  const records = [{ name: 'Acme Website' }, { name: 'design' }, { name: 'Ärger' }];
  it.each([
    ['Acme Website', 'Acme Website'],
    ['  acme website ', 'Acme Website'],
    ['DESIGN', 'design'],
    ['ärger', 'Ärger'],
    ['Acme', undefined],
    ['', undefined],
  ])('%j → %j', (typed, found) => expect(findNamed(records, typed)?.name).toBe(found));
});
