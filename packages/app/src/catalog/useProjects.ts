import { useApi } from '@/core/api/useApi';
import { useNamedWorkspaceList } from '@/core/state/useWorkspaceList';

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

export function useProjects() {
  const { list, ...operations } = useNamedWorkspaceList<Project, ProjectFields>('projects', '/api/projects');
  const { apiFetch } = useApi();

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

  return {
    projects: list,
    ...operations,
    fetchRates,
    setRate,
    fetchProjectRate,
    setProjectRate,
    deleteProjectRate,
    deleteTagRate,
  };
}
