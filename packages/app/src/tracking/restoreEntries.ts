import { entriesApi } from './api';
import { useIntegrations } from '@/integrations/useIntegrations';
import type { EntryLink } from '@/integrations/rules';
import { tagIdsOf, type EntryChanges, type TimeEntry } from './types';

/** The body that makes an entry again as it was: a running one when it had no end. */
export function recreateBody(entry: TimeEntry): EntryChanges {
  return {
    description: entry.description ?? '',
    projectId: entry.projectId ?? null,
    tagIds: tagIdsOf(entry),
    billable: entry.billable ?? true,
    startTime: entry.startTime,
    ...(entry.endTime ? { endTime: entry.endTime } : {}),
  };
}

/**
 * Puts back entries that were discarded or deleted: the same start (and end), description,
 * project, tags, billable and issue links, each in the workspace it was in (the person may have
 * switched since). One after the other, so a failure stops with the rest not yet made.
 */
export async function restoreEntries(entries: readonly TimeEntry[]): Promise<TimeEntry[]> {
  const { linkIssue } = useIntegrations();
  const made: TimeEntry[] = [];
  for (const entry of entries) {
    const created: TimeEntry = entry.workspaceId
      ? await entriesApi.createIn(entry.workspaceId, recreateBody(entry))
      : await entriesApi.create(recreateBody(entry));
    for (const link of (entry.links ?? []) as unknown as EntryLink[]) {
      if (!link.instanceId) continue;
      await linkIssue(
        created.id,
        link.instanceId,
        {
          id: link.externalIssueId,
          key: link.externalIssueKey,
          title: link.externalIssueTitle,
          url: link.externalIssueUrl,
          ...(link.externalProjectName ? { projectName: link.externalProjectName } : {}),
        },
        link.activityId ?? null,
        link.linkType ?? 'issue',
      );
    }
    made.push(created);
  }
  return made;
}
