export type PagerItem = number | 'ellipsis';

export const PAGE_SIZES = [50, 100, 200] as const;

/** Pages needed for `total` entries; at least 1. */
export function pageCount(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / pageSize));
}

/** First and last page always, one on each side of the current one, an ellipsis per gap. */
export function pagerItems(current: number, pages: number): PagerItem[] {
  const shown = new Set([1, pages, current - 1, current, current + 1].filter((p) => p >= 1 && p <= pages));
  const sorted = [...shown].sort((a, b) => a - b);
  const items: PagerItem[] = [];
  sorted.forEach((page, i) => {
    if (i > 0 && page - sorted[i - 1]! > 1) items.push('ellipsis');
    items.push(page);
  });
  return items;
}
