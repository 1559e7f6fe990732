import { describe, expect, it } from 'vitest';
import { pageCount, pagerItems } from './pager';

describe('the pager', () => {
  it.each([
    [1, 1, [1]],
    [1, 2, [1, 2]],
    [1, 3, [1, 2, 3]],
    [1, 10, [1, 2, 'ellipsis', 10]],
    [3, 10, [1, 2, 3, 4, 'ellipsis', 10]],
    [5, 10, [1, 'ellipsis', 4, 5, 6, 'ellipsis', 10]],
    [8, 10, [1, 'ellipsis', 7, 8, 9, 10]],
    [10, 10, [1, 'ellipsis', 9, 10]],
    [3, 5, [1, 2, 3, 4, 5]],
  ])('page %s of %s → %j', (current, pages, items) => expect(pagerItems(current, pages)).toEqual(items));

  it.each([
    [0, 50, 1],
    [50, 50, 1],
    [51, 50, 2],
    [250, 100, 3],
    [201, 200, 2],
  ])('%s entries by %s → %s pages', (total, size, pages) => expect(pageCount(total, size)).toBe(pages));
});
