import { computed, readonly } from 'vue';
import { onSessionEnd, useState } from '@/core/state/useState';
import { useFeatureFlags } from '@/core/flags/useFeatureFlags';
import { useActiveWorkspaceId } from './activeWorkspaceId';
import { canManage, roleOf, settleActiveId } from './settle';
import type { NewWorkspace, Workspace, WorkspaceFields } from './types';
import { workspaceRatesApi, workspacesApi } from './api';
import type { Rate, RateBody } from './types';

export type { NewWorkspace, Workspace, WorkspaceFields, WorkspaceRole } from './types';

type Reloader = () => Promise<unknown>;

// Lists that belong to a workspace (projects, tags, integrations, …) register how to reload
// themselves; a switch reloads all of them together with the feature flags.
const reloaders = new Map<string, Reloader>();
// The first load of the list, shared by everyone who needs it before it has answered.
let firstLoad: Promise<void> | null = null;
// Lists register again when the next person's pages use them.
onSessionEnd(() => {
  reloaders.clear();
  firstLoad = null;
});

export function onWorkspaceSwitch(name: string, reload: Reloader): void {
  reloaders.set(name, reload);
}

function isWorkspace(value: unknown): value is Workspace {
  const w = value as Workspace | null;
  return !!w && typeof w === 'object' && typeof w.id === 'string' && typeof w.name === 'string';
}

export function useWorkspaces() {
  const workspaces = useState<Workspace[]>('workspaces', () => []);
  const activeWorkspaceId = useActiveWorkspaceId();
  const loading = useState<boolean>('workspaces-loading', () => false);
  const loaded = useState<boolean>('workspaces-loaded', () => false);
  const { fetchFlags } = useFeatureFlags();

  const activeWorkspace = computed(() => workspaces.value.find((w) => w.id === activeWorkspaceId.value) ?? null);
  const isPersonalWorkspace = computed(() => activeWorkspace.value?.personal ?? true);
  const currentRole = computed(() => roleOf(activeWorkspace.value));
  const canManageMembers = computed(() => canManage(currentRole.value));
  const canEditResources = computed(() => canManage(currentRole.value));

  async function fetchWorkspaces(): Promise<void> {
    loading.value = true;
    let corrected = false;
    try {
      const answer: unknown = await workspacesApi.list();
      workspaces.value = Array.isArray(answer) ? answer.filter(isWorkspace) : [];
      const settled = settleActiveId(workspaces.value, activeWorkspaceId.value);
      corrected = settled !== activeWorkspaceId.value;
      activeWorkspaceId.value = settled;
      loaded.value = true;
    } catch {
      workspaces.value = [];
    } finally {
      loading.value = false;
    }
    // A corrected id is a switch like any other: what was loaded with the old one is reloaded.
    if (corrected) await reloadAll();
  }

  /**
   * Loads the list unless it already was. Pages that decide by the active workspace's kind or
   * role wait for it: before it answers every workspace looks personal (a reload of a team page).
   */
  function ensureWorkspaces(): Promise<void> {
    if (loaded.value) return Promise.resolve();
    firstLoad ??= fetchWorkspaces().finally(() => (firstLoad = null));
    return firstLoad;
  }

  async function switchWorkspace(id: string): Promise<void> {
    if (id === activeWorkspaceId.value) return;
    // Stored first, so every reload below already carries the new workspace.
    activeWorkspaceId.value = id;
    await reloadAll();
  }

  function reloadAll(): Promise<unknown> {
    return Promise.all([fetchFlags(), ...[...reloaders.values()].map((reload) => reload())]);
  }

  async function createWorkspace(fields: NewWorkspace): Promise<Workspace> {
    const created = await workspacesApi.create(fields);
    await fetchWorkspaces();
    return created;
  }

  async function updateWorkspace(id: string, fields: WorkspaceFields): Promise<Workspace> {
    const updated = await workspacesApi.update(id, fields);
    await fetchWorkspaces();
    return updated;
  }

  async function deleteWorkspace(id: string): Promise<void> {
    await workspacesApi.remove(id);
    await fetchWorkspaces();
  }

  /** Leaves a team workspace; the list is refetched, so the personal workspace becomes active. */
  async function leaveWorkspace(id: string): Promise<void> {
    await workspacesApi.leave(id);
    await fetchWorkspaces();
  }

  async function fetchWorkspaceRates(workspaceId: string): Promise<Rate[]> {
    const answer: unknown = await workspaceRatesApi.list(workspaceId);
    return Array.isArray(answer) ? (answer as Rate[]) : [];
  }

  async function setWorkspaceRate(workspaceId: string, body: RateBody): Promise<void> {
    await workspaceRatesApi.add(workspaceId, body);
  }

  async function deleteWorkspaceRate(workspaceId: string, rateId: string): Promise<void> {
    await workspaceRatesApi.remove(workspaceId, rateId);
  }

  return {
    workspaces: readonly(workspaces),
    activeWorkspace,
    activeWorkspaceId: readonly(activeWorkspaceId),
    isPersonalWorkspace,
    currentRole,
    canManageMembers,
    canEditResources,
    loading: readonly(loading),
    loaded: readonly(loaded),
    fetchWorkspaces,
    ensureWorkspaces,
    switchWorkspace,
    createWorkspace,
    updateWorkspace,
    deleteWorkspace,
    leaveWorkspace,
    fetchWorkspaceRates,
    setWorkspaceRate,
    deleteWorkspaceRate,
  };
}
