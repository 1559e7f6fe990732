import { computed, readonly } from 'vue';
import { useApi } from '@/core/api/useApi';
import { useWorkspaceList } from '@/core/state/useWorkspaceList';
import {
  enabledWithIssueSearchOf,
  type Activity,
  type ConnectionResult,
  type Instance,
  type Integration,
  type Issue,
  type LinkTarget,
  type TrackerProject,
} from './types';

const path = (id: string) => encodeURIComponent(id);

export function useIntegrations() {
  const { list: integrations, loading, fetch } = useWorkspaceList<Integration>('integrations', '/api/integrations');
  const activityCache = new Map<string, Activity[]>();
  const { apiFetch } = useApi();

  function create(body: {
    integrationId: string;
    name: string;
    enabled: boolean;
    settings: Record<string, string>;
  }): Promise<ConnectionResult> {
    return apiFetch<ConnectionResult>('/api/integrations', { method: 'POST', body });
  }

  function save(
    instanceId: string,
    body: { enabled: boolean; name: string; settings: Record<string, string> },
  ): Promise<ConnectionResult> {
    return apiFetch<ConnectionResult>(`/api/integrations/${path(instanceId)}`, { method: 'PUT', body });
  }

  async function remove(instanceId: string): Promise<void> {
    await apiFetch(`/api/integrations/${path(instanceId)}`, { method: 'DELETE' });
    integrations.value = integrations.value.map((a) => ({
      ...a,
      instances: a.instances.filter((i) => i.instanceId !== instanceId),
    }));
  }

  function testConnection(id: string, settings: Record<string, string>): Promise<ConnectionResult> {
    return apiFetch<ConnectionResult>(`/api/integrations/${path(id)}/test`, { method: 'POST', body: { settings } });
  }

  const enabledWithIssueSearch = computed(() => enabledWithIssueSearchOf(integrations.value));

  function getInstance(instanceId: string): Instance | undefined {
    for (const a of integrations.value) {
      const found = a.instances.find((i) => i.instanceId === instanceId);
      if (found) return found;
    }
    return undefined;
  }

  function searchIssues(instanceId: string, query: string, trackerProjectId?: string | null): Promise<Issue[]> {
    const q: Record<string, string> = { q: query };
    if (trackerProjectId) q.projectId = trackerProjectId;
    return apiFetch<Issue[]>(`/api/integrations/${path(instanceId)}/issues`, { query: q });
  }

  function listProjects(instanceId: string): Promise<TrackerProject[]> {
    return apiFetch<TrackerProject[]>(`/api/integrations/${path(instanceId)}/projects`);
  }

  async function fetchActivities(instanceId: string): Promise<Activity[]> {
    const cached = activityCache.get(instanceId);
    if (cached) return cached;
    const list = await apiFetch<Activity[]>(`/api/integrations/${path(instanceId)}/activities`);
    activityCache.set(instanceId, list);
    return list;
  }

  async function saveTagMappings(instanceId: string, table: Record<string, string>): Promise<unknown> {
    const answer = await apiFetch<unknown>(`/api/integrations/${path(instanceId)}/tag-mappings`, {
      method: 'PATCH',
      body: { tagMappings: table },
    });
    let done = false;
    integrations.value = integrations.value.map((a) => ({
      ...a,
      instances: a.instances.map((i) => {
        if (done || i.instanceId !== instanceId) return i;
        done = true;
        return { ...i, tagMappings: { ...table } };
      }),
    }));
    return answer;
  }

  function saveProjectMappings(instanceId: string, table: Record<string, string>): Promise<unknown> {
    return apiFetch<unknown>(`/api/integrations/${path(instanceId)}/project-mappings`, {
      method: 'PATCH',
      body: { projectMappings: table },
    });
  }

  function linkIssue(
    entryId: string,
    instanceId: string,
    target: LinkTarget,
    activityId?: number | null,
    linkType: 'issue' | 'project' = 'issue',
  ): Promise<unknown> {
    const body: Record<string, unknown> = {
      linkType,
      externalIssueId: target.id,
      externalIssueKey: target.key,
      externalIssueTitle: target.title,
      externalIssueUrl: target.url,
    };
    if (target.projectName) body.externalProjectName = target.projectName;
    if (activityId != null) body.activityId = activityId;
    return apiFetch(`/api/time-entries/${path(entryId)}/links/${path(instanceId)}`, { method: 'PUT', body });
  }

  function unlinkIssue(entryId: string, instanceId: string): Promise<unknown> {
    return apiFetch(`/api/time-entries/${path(entryId)}/links/${path(instanceId)}`, { method: 'DELETE' });
  }

  return {
    integrations: readonly(integrations),
    loading,
    fetch,
    create,
    save,
    remove,
    testConnection,
    enabledWithIssueSearch,
    getInstance,
    searchIssues,
    listProjects,
    fetchActivities,
    saveTagMappings,
    saveProjectMappings,
    linkIssue,
    unlinkIssue,
  };
}
