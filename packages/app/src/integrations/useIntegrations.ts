import { computed, readonly } from 'vue';
import { entryLinksApi, type EntryLinkBody } from '@/tracking/api';
import { integrationsApi } from './api';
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

export function useIntegrations() {
  const { list: integrations, loading, fetch } = useWorkspaceList<Integration>('integrations', integrationsApi.list);
  const activityCache = new Map<string, Activity[]>();

  function create(body: {
    integrationId: string;
    name: string;
    enabled: boolean;
    settings: Record<string, string>;
  }): Promise<ConnectionResult> {
    return integrationsApi.connect(body);
  }

  function save(
    instanceId: string,
    body: { enabled: boolean; name: string; settings: Record<string, string> },
  ): Promise<ConnectionResult> {
    return integrationsApi.save(instanceId, body);
  }

  async function remove(instanceId: string): Promise<void> {
    await integrationsApi.remove(instanceId);
    integrations.value = integrations.value.map((a) => ({
      ...a,
      instances: a.instances.filter((i) => i.instanceId !== instanceId),
    }));
  }

  function testConnection(id: string, settings: Record<string, string>): Promise<ConnectionResult> {
    return integrationsApi.test(id, { settings });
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
    return integrationsApi.issues(instanceId, q);
  }

  function listProjects(instanceId: string): Promise<TrackerProject[]> {
    return integrationsApi.projects(instanceId);
  }

  async function fetchActivities(instanceId: string): Promise<Activity[]> {
    const cached = activityCache.get(instanceId);
    if (cached) return cached;
    const list: Activity[] = await integrationsApi.activities(instanceId);
    activityCache.set(instanceId, list);
    return list;
  }

  async function saveTagMappings(instanceId: string, table: Record<string, string>): Promise<unknown> {
    const answer = await integrationsApi.mapTags(instanceId, table);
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
    return integrationsApi.mapProjects(instanceId, table);
  }

  function linkIssue(
    entryId: string,
    instanceId: string,
    target: LinkTarget,
    activityId?: number | null,
    linkType: 'issue' | 'project' = 'issue',
  ): Promise<unknown> {
    const body: EntryLinkBody = {
      linkType,
      externalIssueId: target.id,
      externalIssueKey: target.key,
      externalIssueTitle: target.title,
      externalIssueUrl: target.url,
    };
    if (target.projectName) body.externalProjectName = target.projectName;
    if (activityId != null) body.activityId = activityId;
    return entryLinksApi.set(entryId, instanceId, body);
  }

  function unlinkIssue(entryId: string, instanceId: string): Promise<unknown> {
    return entryLinksApi.remove(entryId, instanceId);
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
