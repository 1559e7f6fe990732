// The pure parts of the import page: proposed mappings, figures, the request body.
import { formatBillableDuration } from '@/core/format';
import { instantMs, isoTimestamp, type ImportLink, type ParsedEntry } from './readers';

export type MappingAction = 'create' | 'skip' | 'match';

export interface ImportMapping {
  importName: string;
  action: MappingAction;
  matchedId?: string;
  matchedName?: string;
}

export interface Named {
  id: string;
  name: string;
}

export interface IntegrationInstances {
  instances?: { instanceId: string; enabled: boolean }[];
}

export interface ImportResult {
  created: number;
  newProjects: string[];
  newTags: string[];
  linksCreated: number;
  linksPushed: number;
}

export interface ImportFigures {
  validCount: number;
  skippedCount: number;
  totalSeconds: number;
  billableSeconds: number;
  dateRange: { from: string; to: string } | null;
}

// Letter case is ignored, accents are not: "acme" finds "ACME" but "Café" does not find "Cafe".
function autoMap(names: string[], list: readonly Named[]): ImportMapping[] {
  const byKey = new Map<string, Named>();
  for (const item of list) {
    const key = item.name.toLowerCase();
    if (!byKey.has(key)) byKey.set(key, item);
  }
  return names.map((importName) => {
    const found = byKey.get(importName.toLowerCase());
    return found
      ? { importName, action: 'match', matchedId: found.id, matchedName: found.name }
      : { importName, action: 'create' };
  });
}

// The functions over every entry run in the window right after a file is read, tens of
// thousands of entries at a time: plain loops, no array per entry.

export function autoMapProjects(entries: readonly ParsedEntry[], projects: readonly Named[]): ImportMapping[] {
  const names = new Set<string>();
  for (const e of entries) if (e.projectName !== null) names.add(e.projectName);
  return autoMap([...names], projects);
}

export function autoMapTags(entries: readonly ParsedEntry[], tags: readonly Named[]): ImportMapping[] {
  const names = new Set<string>();
  for (const e of entries) for (const name of e.tagNames) names.add(name);
  return autoMap([...names], tags);
}

/**
 * What the person chose for a file that does not say which entries are billable: leave them as
 * read, or make every one billable or none.
 */
export type BillableChoice = 'as-read' | 'all' | 'none';

const billableOf = (e: ParsedEntry, choice: BillableChoice) =>
  choice === 'all' ? true : choice === 'none' ? false : e.billable;

/** How many of the entries that will be sent arrive billable. */
export function billableCount(entries: readonly ParsedEntry[], choice: BillableChoice = 'as-read'): number {
  let n = 0;
  for (const e of entries) if (e.valid && billableOf(e, choice)) n++;
  return n;
}

export function importFigures(entries: readonly ParsedEntry[], choice: BillableChoice = 'as-read'): ImportFigures {
  let validCount = 0;
  let total = 0;
  let billable = 0;
  let from: string | null = null;
  let to: string | null = null;
  for (const e of entries) {
    if (!e.valid) continue;
    validCount++;
    const billableEntry = billableOf(e, choice);
    if (e.endTime !== null) {
      const seconds = Math.max(0, (instantMs(e.endTime) - instantMs(e.startTime)) / 1000);
      if (Number.isFinite(seconds)) {
        total += seconds;
        if (billableEntry) billable += seconds;
      }
    }
    if (from === null || e.startTime < from) from = e.startTime;
    const last = e.endTime ?? e.startTime;
    if (to === null || last > to) to = last;
    if (e.startTime > to) to = e.startTime;
  }
  return {
    validCount,
    skippedCount: entries.length - validCount,
    totalSeconds: Math.round(total),
    billableSeconds: Math.round(billable),
    dateRange: from !== null && to !== null ? { from, to } : null,
  };
}

/** Instance ids named by the entries' links that are not enabled instances of the workspace. */
export function unconfiguredIntegrations(
  entries: readonly ParsedEntry[],
  integrations: readonly IntegrationInstances[],
): string[] {
  const enabled = new Set(
    integrations.flatMap((i) => (i.instances ?? []).filter((x) => x.enabled).map((x) => x.instanceId)),
  );
  const named = new Set<string>();
  for (const e of entries) for (const link of e.links) named.add(link.instanceId);
  return [...named].filter((id) => !enabled.has(id));
}

/** How a project name will be imported, as the preview's badge shows it. */
export function projectBadge(name: string | null, mappings: readonly ImportMapping[]): string | null {
  if (name === null) return null;
  const m = mappings.find((x) => x.importName === name);
  if (!m) return name;
  if (m.action === 'match') return m.matchedName ?? name;
  if (m.action === 'create') return `${name} (new)`;
  return 'No project';
}

export interface ImportRequestEntry {
  /** The row of the file, so the service's refusals name it. */
  row: number;
  description: string;
  billable: boolean;
  startTime: string;
  endTime: string | null;
  projectName: string | null;
  tagNames: string[];
  links?: ImportLink[];
}

export interface ImportRequest {
  entries: ImportRequestEntry[];
  projectMappings: Record<string, { action: MappingAction; matchedId?: string }>;
  tagMappings: Record<string, { action: MappingAction; matchedId?: string }>;
}

// The generic CSV and JSON readers keep the file's own text, which may be a local time without a
// zone; the service takes instants only, so every readable time is sent as the instant it means.
function instant(text: string): string {
  const ms = instantMs(text);
  return Number.isNaN(ms) ? text : isoTimestamp(ms);
}

function mappingsBody(mappings: readonly ImportMapping[]): ImportRequest['projectMappings'] {
  const out: ImportRequest['projectMappings'] = {};
  for (const m of mappings)
    out[m.importName] = m.action === 'match' ? { action: 'match', matchedId: m.matchedId } : { action: m.action };
  return out;
}

export function importRequest(
  entries: readonly ParsedEntry[],
  projectMappings: readonly ImportMapping[],
  tagMappings: readonly ImportMapping[],
  choice: BillableChoice = 'as-read',
): ImportRequest {
  return {
    entries: entries
      .filter((e) => e.valid)
      .map((e) => ({
        row: e.row,
        description: e.description,
        billable: billableOf(e, choice),
        startTime: instant(e.startTime),
        endTime: e.endTime === null ? null : instant(e.endTime),
        projectName: e.projectName,
        tagNames: e.tagNames,
        ...(e.links.length > 0 ? { links: e.links } : {}),
      })),
    projectMappings: mappingsBody(projectMappings),
    tagMappings: mappingsBody(tagMappings),
  };
}

/** The billable line under the total: only when some time is billable and not all of it. */
export function billableSubtitle(totalSeconds: number, billableSeconds: number): string | undefined {
  return billableSeconds > 0 && billableSeconds !== totalSeconds ? formatBillableDuration(billableSeconds) : undefined;
}

/** A chosen file's size: bytes, then kilobytes and megabytes with one decimal. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
