import type { EnabledInstance, LinkMode } from './types';

/** A link as time entries carry it. */
export interface EntryLink {
  id?: string;
  integrationId: string;
  instanceId?: string;
  linkType?: LinkMode;
  externalIssueId: string;
  externalIssueKey: string;
  externalIssueTitle: string;
  externalIssueUrl: string;
  externalProjectName?: string | null;
  activityId?: number | null;
  pushedAt?: string | null;
}

export interface PendingLink {
  integrationId: string;
  instanceId: string;
  linkType: LinkMode;
  externalIssueId: string;
  externalIssueKey: string;
  externalIssueTitle: string;
  externalIssueUrl: string;
  activityId?: number;
}

/** The activity mapped from the first tag in the list that has a mapping, as a number. */
export function activityFromTags(tagIds: readonly string[], tagMappings: Record<string, string>): number | null {
  for (const id of tagIds) {
    const mapped = tagMappings[id];
    if (mapped !== undefined && /^\d+$/.test(mapped)) return Number(mapped);
  }
  return null;
}

/** The tag whose mapping value equals the activity id (compared as text), among known tags. */
export function tagForActivity(
  activityId: number | null | undefined,
  tagMappings: Record<string, string>,
  knownTagIds: readonly string[],
): string | null {
  if (activityId == null) return null;
  for (const [tagId, mapped] of Object.entries(tagMappings))
    if (mapped === String(activityId) && knownTagIds.includes(tagId)) return tagId;
  return null;
}

export interface ActivityTagOutcome {
  tagIds: string[];
  activityTag: string | null;
  prompt: { activityId: number; activityName: string } | null;
}

/**
 * The activity tag rule: the tag added before for this instance goes, the tag mapped to the new
 * activity comes (and is remembered), or, with no such tag and a known name, the prompt opens.
 */
export function applyActivityTag(
  tagIds: readonly string[],
  previousActivityTag: string | null,
  activityId: number | null | undefined,
  tagMappings: Record<string, string>,
  knownTagIds: readonly string[],
  activityName: string | undefined,
): ActivityTagOutcome {
  let next = previousActivityTag ? tagIds.filter((t) => t !== previousActivityTag) : [...tagIds];
  if (activityId == null) return { tagIds: next, activityTag: null, prompt: null };
  const tag = tagForActivity(activityId, tagMappings, knownTagIds);
  if (tag) {
    if (!next.includes(tag)) next = [...next, tag];
    return { tagIds: next, activityTag: tag, prompt: null };
  }
  return {
    tagIds: next,
    activityTag: null,
    prompt: activityName !== undefined ? { activityId, activityName } : null,
  };
}

/**
 * A suggestion's links as pending links: a link without instance goes to the first enabled
 * instance of its adapter, or is dropped when there is none.
 */
export function pendingFromSuggestion(links: readonly EntryLink[], enabled: readonly EnabledInstance[]): PendingLink[] {
  const out: PendingLink[] = [];
  for (const l of links) {
    const instanceId = l.instanceId || enabled.find((e) => e.adapterId === l.integrationId)?.instanceId;
    if (!instanceId) continue;
    const p: PendingLink = {
      integrationId: l.integrationId,
      instanceId,
      linkType: l.linkType ?? 'issue',
      externalIssueId: l.externalIssueId,
      externalIssueKey: l.externalIssueKey,
      externalIssueTitle: l.externalIssueTitle,
      externalIssueUrl: l.externalIssueUrl,
    };
    if (l.activityId != null) p.activityId = l.activityId;
    out.push(p);
  }
  return out;
}

/** The label of a link chip: a project link by title (else key), an issue link by key and title. */
export function chipLabel(link: Pick<EntryLink, 'linkType' | 'externalIssueKey' | 'externalIssueTitle'>): string {
  if (link.linkType === 'project') return link.externalIssueTitle || link.externalIssueKey;
  return link.externalIssueTitle ? `${link.externalIssueKey} ${link.externalIssueTitle}` : link.externalIssueKey;
}

/** The tracker project whose mapping points to the given local project, or nothing. */
export function trackerProjectOf(projectId: string | null | undefined, projectMappings: Record<string, string>) {
  if (!projectId) return null;
  return Object.keys(projectMappings).find((k) => projectMappings[k] === projectId) ?? null;
}

/**
 * The tracker project that narrows a row's issue search: the one mapped to the entry's project,
 * but only until the row has a link mode for the instance (from a link or the user's choice),
 * after which the user searches the whole tracker.
 */
export function rowNarrowingProject(
  projectId: string | null | undefined,
  projectMappings: Record<string, string>,
  modeRecorded: boolean,
): string | null {
  return modeRecorded ? null : trackerProjectOf(projectId, projectMappings);
}

/** The activity a row links with: the selected one, else the one mapped from the first mapped tag. */
export function rowLinkActivity(
  selected: number | null | undefined,
  tagIds: readonly string[],
  tagMappings: Record<string, string>,
): number | null {
  return selected ?? activityFromTags(tagIds, tagMappings);
}

export interface UnmappedProject {
  instanceId: string;
  externalProjectId: string;
  externalProjectName: string;
}

export type ProjectRuleOutcome = { projectId: string } | { prompt: UnmappedProject } | null;

/**
 * The project rule of a link: a tracker project mapped to an existing local project gives that
 * project; an unmapped one (or one mapped to a project that is gone) asks for a mapping. A
 * target without tracker project id cannot be mapped, so it asks nothing.
 */
export function projectRule(
  instanceId: string,
  target: { projectId?: string; projectName?: string },
  projectMappings: Record<string, string>,
  knownProjectIds: readonly string[],
): ProjectRuleOutcome {
  if (!target.projectId) return null;
  const mapped = projectMappings[target.projectId];
  if (mapped && knownProjectIds.includes(mapped)) return { projectId: mapped };
  if (!target.projectName) return null;
  return { prompt: { instanceId, externalProjectId: target.projectId, externalProjectName: target.projectName } };
}

/** The entries of a group that an operation of the link panel touches: unlinking only those linked. */
export function groupEntriesFor(
  op: 'link' | 'unlink' | 'activity',
  entries: readonly { id: string; links?: readonly Pick<EntryLink, 'instanceId'>[] }[],
  instanceId: string,
): string[] {
  if (op !== 'unlink') return entries.map((e) => e.id);
  return entries.filter((e) => (e.links ?? []).some((l) => l.instanceId === instanceId)).map((e) => e.id);
}

/** A link of an entry as the pickers show it. */
export function linkTarget(l: EntryLink) {
  return { id: l.externalIssueId, key: l.externalIssueKey, title: l.externalIssueTitle, url: l.externalIssueUrl };
}
