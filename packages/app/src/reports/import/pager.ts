export type PageButton = number | 'ellipsis';

/** All pages up to seven; else the first, the current one with its neighbours, and the last. */
export function pageButtons(current: number, last: number): PageButton[] {
  if (last <= 7) return Array.from({ length: last }, (_, i) => i + 1);
  const out: PageButton[] = [1];
  if (current > 3) out.push('ellipsis');
  for (let p = Math.max(2, current - 1); p <= Math.min(last - 1, current + 1); p++) out.push(p);
  if (current < last - 2) out.push('ellipsis');
  out.push(last);
  return out;
}
