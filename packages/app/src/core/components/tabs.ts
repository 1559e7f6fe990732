// Which tab of a tabbed page is highlighted and whose label heads the content.

export interface PageTab {
  id: string;
  label: string;
  icon: string;
  path: string;
}

const trimSlash = (path: string) => (path.length > 1 ? path.replace(/\/+$/, '') : path);

/** The id of the highlighted tab for the current path, or null when none applies. */
export function activeTabId(
  tabs: readonly PageTab[],
  currentPath: string,
  basePath: string,
  defaultTab?: string,
): string | null {
  const path = trimSlash(currentPath);
  const base = trimSlash(basePath);
  const fallback = defaultTab ?? tabs[0]?.id ?? null;
  if (path === base) return fallback;
  const prefix = base === '/' ? '/' : `${base}/`;
  for (const tab of tabs) {
    if (tab.id === fallback) continue;
    const own = `${prefix}${tab.id}`;
    if (path === own || path.startsWith(`${own}/`)) return tab.id;
  }
  return null;
}

/** The tab whose path is the longest one that equals the current path or leads to it. */
export function headingTab(tabs: readonly PageTab[], currentPath: string): PageTab | null {
  const path = trimSlash(currentPath);
  let best: PageTab | null = null;
  for (const tab of tabs) {
    const own = trimSlash(tab.path);
    const matches = path === own || path.startsWith(own === '/' ? '/' : `${own}/`);
    if (matches && (!best || own.length > trimSlash(best.path).length)) best = tab;
  }
  return best;
}
