import { computed, reactive, ref, watch, type Ref } from 'vue';
import { onSessionEnd } from '@/core/state/useState';
import { useIntegrations } from './useIntegrations';
import { useProjectMappingPrompt } from './useProjectMappingPrompt';
import { useActivityTagPrompt } from './useActivityTagPrompt';
import { groupEntriesFor, linkTarget, rowLinkActivity, rowNarrowingProject, type EntryLink } from './rules';
import type { Activity, EnabledInstance, LinkMode, LinkTarget } from './types';

// One access object for every row of the list: a page of rows linked to one tracker asks it for
// its activities once, not once per row.
let shared: { access: ReturnType<typeof useIntegrations>; loads: Map<string, Promise<Activity[]>> } | null = null;
onSessionEnd(() => (shared = null));

function rowAccess() {
  shared ??= { access: useIntegrations(), loads: new Map() };
  return shared;
}

function loadShared(instanceId: string): Promise<Activity[]> {
  const { access, loads } = rowAccess();
  let load = loads.get(instanceId);
  if (!load) {
    load = access.fetchActivities(instanceId).finally(() => loads.delete(instanceId));
    loads.set(instanceId, load);
  }
  return load;
}

interface LinkedEntry {
  id: string;
  links?: readonly object[] | null;
}

const linksOf = (entry: LinkedEntry | undefined) => (entry?.links ?? []) as readonly EntryLink[];

export interface EntryLinksOptions {
  /** The entries the row stands for; the first one shows its links. */
  entries: () => readonly LinkedEntry[];
  /** The row's own project and tags: linking may change them before the row saves. */
  projectId: Ref<string | null>;
  tagIds: Ref<string[]>;
  save: () => void;
  /** A group row: every operation goes to each entry; no prompts and no activity tags. */
  grouped: boolean;
}

/**
 * The link panel of an entry row: its view state per instance and the link, unlink, mode and
 * activity operations. Each operation saves the row once the service has it; a failed one leaves
 * the row unsaved and says nothing (the next reload shows the service's state).
 */
export function useEntryLinks(options: EntryLinksOptions) {
  const { access } = rowAccess();
  const { enabledWithIssueSearch: enabled, getInstance, linkIssue, unlinkIssue } = access;

  const modes = reactive<Record<string, LinkMode>>({});
  const selected = reactive<Record<string, number | null>>({});
  const activities = reactive<Record<string, Activity[]>>({});
  const activityTags = reactive<Record<string, string | null>>({});
  const open = ref(false);

  const entries = computed(() => options.entries().map((e) => ({ id: e.id, links: linksOf(e) })));
  const links = computed(() => entries.value[0]?.links ?? []);
  const pushCapable = (instanceId: string) =>
    enabled.value.some((e) => e.instanceId === instanceId && e.capabilities.canPushTime);

  const projectPrompt = useProjectMappingPrompt(options.projectId, options.save, access);
  const tagPrompt = useActivityTagPrompt(options.tagIds, activityTags, options.save, access);

  async function loadActivities(instanceId: string) {
    if (activities[instanceId]) return;
    try {
      activities[instanceId] = await loadShared(instanceId);
    } catch {
      /* retried on the next opening or change of links */
    }
  }

  function linkOf(instanceId: string): EntryLink | undefined {
    return links.value.find((l) => l.instanceId === instanceId);
  }

  // A single row opens at first when the time of a link cannot be pushed for want of an activity.
  let decided = false;
  watch(
    [links, enabled],
    () => {
      if (!enabled.value.length) return;
      for (const l of links.value) {
        const id = l.instanceId;
        if (!id || !enabled.value.some((e) => e.instanceId === id)) continue;
        if (pushCapable(id)) void loadActivities(id);
        selected[id] = l.activityId == null ? null : Number(l.activityId);
        if (l.linkType) modes[id] = l.linkType;
      }
      if (decided) return;
      decided = true;
      if (!options.grouped)
        open.value = links.value.some((l) => l.instanceId && pushCapable(l.instanceId) && l.activityId == null);
    },
    { immediate: true },
  );

  watch(open, (isOpen) => {
    if (!isOpen) return;
    for (const e of enabled.value) if (e.capabilities.canPushTime) void loadActivities(e.instanceId);
  });

  function toggle() {
    open.value = !open.value;
  }

  function targetOf(instanceId: string): LinkTarget | null {
    const l = linkOf(instanceId);
    return l ? linkTarget(l) : null;
  }
  function modeOf(instanceId: string): LinkMode {
    return modes[instanceId] ?? 'issue';
  }
  function narrowingProjectFor(instanceId: string): string | null {
    return rowNarrowingProject(
      options.projectId.value,
      getInstance(instanceId)?.projectMappings ?? {},
      modes[instanceId] !== undefined,
    );
  }

  const idsFor = (op: 'link' | 'unlink' | 'activity', instanceId: string) =>
    groupEntriesFor(op, entries.value, instanceId);

  async function unlink(instanceId: string): Promise<boolean> {
    try {
      await Promise.all(idsFor('unlink', instanceId).map((id) => unlinkIssue(id, instanceId)));
      return true;
    } catch {
      return false;
    }
  }

  async function onLink(e: EnabledInstance, request: { mode: LinkMode; target: LinkTarget | null }) {
    const id = e.instanceId;
    if (!request.target) {
      if (projectPrompt.unmappedProject.value?.instanceId === id) projectPrompt.closeProjectPrompt();
      if (await unlink(id)) options.save();
      return;
    }
    const target = request.target;
    const instance = getInstance(id);
    const activity = rowLinkActivity(selected[id], options.tagIds.value, instance?.tagMappings ?? {});
    try {
      await Promise.all(idsFor('link', id).map((entryId) => linkIssue(entryId, id, target, activity, request.mode)));
    } catch {
      return;
    }
    selected[id] = activity;
    modes[id] = request.mode;
    projectPrompt.applyProjectRule(id, target);
    // A group asks nothing: its project follows a mapping that exists, never a prompt.
    if (options.grouped) projectPrompt.closeProjectPrompt();
    if (e.capabilities.canPushTime) await loadActivities(id);
    options.save();
  }

  async function onMode(instanceId: string, mode: LinkMode) {
    if (modeOf(instanceId) === mode) return;
    modes[instanceId] = mode;
    if (!entries.value.some((entry) => entry.links?.some((l) => l.instanceId === instanceId))) return;
    if (await unlink(instanceId)) options.save();
  }

  async function onActivity(instanceId: string, activityId: number | null) {
    selected[instanceId] = activityId;
    const link = linkOf(instanceId);
    if (!link) return;
    if (!options.grouped)
      tagPrompt.applyActivityTagRule(
        instanceId,
        activityId,
        activities[instanceId]?.find((a) => a.id === activityId)?.name,
      );
    const target = linkTarget(link);
    const mode = link.linkType ?? modeOf(instanceId);
    try {
      await Promise.all(
        idsFor('activity', instanceId).map((entryId) => linkIssue(entryId, instanceId, target, activityId, mode)),
      );
    } catch {
      return;
    }
    options.save();
  }

  async function removeLink(instanceId: string) {
    if (await unlink(instanceId)) options.save();
  }

  return reactive({
    enabled,
    links,
    open,
    toggle,
    modes,
    selected,
    activities,
    targetOf,
    modeOf,
    narrowingProjectFor,
    onLink,
    onMode,
    onActivity,
    removeLink,
    unmappedProject: projectPrompt.unmappedProject,
    mapProjectToExisting: projectPrompt.mapProjectToExisting,
    createAndMapProject: projectPrompt.createAndMapProject,
    closeProjectPrompt: projectPrompt.closeProjectPrompt,
    activityPrompt: tagPrompt.activityPrompt,
    mapActivityToTag: tagPrompt.mapActivityToTag,
    createAndMapTag: tagPrompt.createAndMapTag,
    closeActivityPrompt: tagPrompt.closeActivityPrompt,
  });
}

export type EntryLinks = ReturnType<typeof useEntryLinks>;
