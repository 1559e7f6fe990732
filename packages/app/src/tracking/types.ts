export interface EmbeddedProject {
  id: string;
  name: string;
  color: string | null;
}

export interface EmbeddedTag {
  id: string;
  name: string;
  color: string | null;
}

/** An issue in an external tracker linked to an entry. */
export interface EntryLink {
  instanceId?: string | null;
  externalIssueId?: string | null;
  externalIssueKey?: string | null;
  externalIssueTitle?: string | null;
  externalIssueUrl?: string | null;
  activityId?: number | null;
  linkType?: string | null;
  pushedAt?: string | null;
}

export interface TimeEntry {
  id: string;
  workspaceId?: string;
  userId?: string;
  description: string | null;
  startTime: string;
  endTime: string | null;
  /** Whole seconds; missing counts as 0. */
  duration?: number | null;
  /** In reports with rounding on: the seconds the entry bills once rounded by its rule. */
  roundedDuration?: number | null;
  projectId: string | null;
  project: EmbeddedProject | null;
  /** Missing counts as true. */
  billable?: boolean;
  timeEntryTags: { tagId?: string; tag: EmbeddedTag }[];
  links?: EntryLink[];
  createdAt?: string;
  updatedAt?: string;
}

/** A link whose time goes to its tracker after the stop was answered; its pushedAt says when it has. */
export interface QueuedPush {
  integrationId: string;
  instanceId: string;
}

export type StoppedEntry = TimeEntry & { queuedPushes?: QueuedPush[] };

/** The flat body of every time entry write. */
export interface EntryChanges {
  description?: string;
  projectId?: string | null;
  tagIds?: string[];
  billable?: boolean;
  startTime?: string;
  endTime?: string | null;
}

export const tagIdsOf = (entry: Pick<TimeEntry, 'timeEntryTags'>): string[] =>
  (entry.timeEntryTags ?? []).map((t) => t.tag?.id ?? t.tagId ?? '').filter((id) => id !== '');
