import { readonly } from 'vue';
import { useApi } from '@/core/api/useApi';
import { useState } from '@/core/state/useState';
import { onWorkspaceSwitch } from '@/core/workspaces/useWorkspaces';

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
  const loading = useState<boolean>('projects-loading', () => false);
  const { apiFetch } = useApi();

  async function fetch(): Promise<void> {
    loading.value = true;
    try {
      const answer = await apiFetch<unknown>('/api/projects');
      projects.value = Array.isArray(answer) ? (answer as Project[]) : [];
    } catch {
      projects.value = [];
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

  onWorkspaceSwitch('projects', fetch);

  return { projects: readonly(projects), loading: readonly(loading), fetch, fetchOne, create, update, remove };
}
