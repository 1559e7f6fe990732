// Figures of a project's or a tag's overview, computed from the signed-in user's entries.

export interface OverviewEntry {
  id: string;
  description: string | null;
  startTime: string;
  duration: number | null;
  billable: boolean;
}

export interface EntryPage {
  entries: OverviewEntry[];
  total: number;
}

export interface Seconds {
  total: number;
  billable: number;
}

/** Sums of `duration` over all entries and over the billable ones; a running entry counts 0. */
export function sumSeconds(entries: readonly OverviewEntry[]): Seconds {
  let total = 0;
  let billable = 0;
  for (const entry of entries) {
    const seconds = typeof entry.duration === 'number' && Number.isFinite(entry.duration) ? entry.duration : 0;
    total += seconds;
    if (entry.billable) billable += seconds;
  }
  return { total, billable };
}

/** Local midnight of the first day of the current month, as an ISO 8601 instant. */
export function monthStart(now: Date = new Date()): string {
  return new Date(now.getFullYear(), now.getMonth(), 1).toISOString();
}

/** Reads a time-entry answer defensively: anything malformed becomes an empty page. */
export function asEntryPage(answer: unknown): EntryPage {
  const page = answer as Partial<EntryPage> | null;
  return {
    entries: Array.isArray(page?.entries) ? page.entries : [],
    total: typeof page?.total === 'number' ? page.total : 0,
  };
}
