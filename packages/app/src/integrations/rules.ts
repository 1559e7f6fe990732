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
