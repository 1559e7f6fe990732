import { readonly, ref } from 'vue';
import { useApi } from '@/core/api/useApi';
import { useState } from '@/core/state/useState';
import { onWorkspaceSwitch } from '@/core/workspaces/useWorkspaces';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';

export interface Project {
  id: string;
  workspaceId: string;
  name: string;
  color: string | null;
  description: string | null;
  currency: string;
  archived: boolean;
  createdAt: string;
  updatedAt: string;
}

/** An hourly rate in minor units of the level's currency, in force from a calendar date on. */
export interface Rate {
  id: string;
  rate: number;
  effectiveFrom: string;
  /** Tag rates only. */
  tagId?: string;
}

export interface RateBody {
  rate: number;
  effectiveFrom: string;
}

export interface TagRateBody extends RateBody {
  tagId: string;
}

export interface ProjectFields {
  name?: string;
  color?: string | null;
  description?: string | null;
  currency?: string;
  archived?: boolean;
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

export function useProjects() {
  const projects = useState<Project[]>('projects', () => []);
  // Each user of the list has its own flag: a reload elsewhere must not blank this page's rows.
  const loading = ref(false);
  const { apiFetch } = useApi();
  const activeWorkspaceId = useActiveWorkspaceId();

  async function fetch(): Promise<void> {
    loading.value = true;
    // An answer for a workspace left meanwhile must not replace the new one's list.
    const askedFor = activeWorkspaceId.value;
    try {
      const answer = await apiFetch<unknown>('/api/projects');
      if (activeWorkspaceId.value !== askedFor) return;
      projects.value = Array.isArray(answer) ? (answer as Project[]) : [];
    } catch {
      if (activeWorkspaceId.value === askedFor) projects.value = [];
    } finally {
      loading.value = false;
    }
  }

  function fetchOne(id: string): Promise<Project> {
    return apiFetch<Project>(`/api/projects/${encodeURIComponent(id)}`);
  }

  async function create(fields: ProjectFields): Promise<Project> {
    const created = await apiFetch<Project>('/api/projects', { method: 'POST', body: fields });
    projects.value = [...projects.value, created].sort(byName);
    return created;
  }

  async function update(id: string, fields: ProjectFields): Promise<Project> {
    const updated = await apiFetch<Project>(`/api/projects/${encodeURIComponent(id)}`, { method: 'PUT', body: fields });
    const index = projects.value.findIndex((p) => p.id === id);
    if (index >= 0) projects.value = projects.value.map((p, i) => (i === index ? updated : p));
    return updated;
  }

  async function remove(id: string): Promise<void> {
    await apiFetch(`/api/projects/${encodeURIComponent(id)}`, { method: 'DELETE' });
    projects.value = projects.value.filter((p) => p.id !== id);
  }

  const ratePath = (projectId: string, level: 'rate' | 'rates', rateId?: string) =>
    `/api/projects/${encodeURIComponent(projectId)}/${level}` + (rateId ? `/${encodeURIComponent(rateId)}` : '');

  async function fetchProjectRate(projectId: string): Promise<Rate[]> {
    const answer = await apiFetch<unknown>(ratePath(projectId, 'rate'));
    return Array.isArray(answer) ? (answer as Rate[]) : [];
  }

  async function setProjectRate(projectId: string, body: RateBody): Promise<void> {
    await apiFetch(ratePath(projectId, 'rate'), { method: 'POST', body });
  }

  async function deleteProjectRate(projectId: string, rateId: string): Promise<void> {
    await apiFetch(ratePath(projectId, 'rate', rateId), { method: 'DELETE' });
  }

  /** The tag rates of a project. */
  async function fetchRates(projectId: string): Promise<Rate[]> {
    const answer = await apiFetch<unknown>(ratePath(projectId, 'rates'));
    return Array.isArray(answer) ? (answer as Rate[]) : [];
  }

  async function setRate(projectId: string, body: TagRateBody): Promise<void> {
    await apiFetch(ratePath(projectId, 'rates'), { method: 'POST', body });
  }

  async function deleteTagRate(projectId: string, rateId: string): Promise<void> {
    await apiFetch(ratePath(projectId, 'rates', rateId), { method: 'DELETE' });
  }

  onWorkspaceSwitch('projects', fetch);

  return {
    projects: readonly(projects),
    loading: readonly(loading),
    fetch,
    fetchOne,
    create,
    update,
    remove,
    fetchRates,
    setRate,
    fetchProjectRate,
    setProjectRate,
    deleteProjectRate,
    deleteTagRate,
  };
}
