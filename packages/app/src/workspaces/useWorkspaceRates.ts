import { useApi } from '@/core/api/useApi';
import type { Rate, RateBody } from '@/catalog/useProjects';

// The workspace's default hourly rates: the lowest level, overridden by project and tag rates.
export function useWorkspaceRates() {
  const { apiFetch } = useApi();
  const path = (workspaceId: string, rateId?: string) =>
    `/api/workspaces/${encodeURIComponent(workspaceId)}/rates` + (rateId ? `/${encodeURIComponent(rateId)}` : '');

  async function fetchWorkspaceRates(workspaceId: string): Promise<Rate[]> {
    const answer = await apiFetch<unknown>(path(workspaceId));
    return Array.isArray(answer) ? (answer as Rate[]) : [];
  }

  async function setWorkspaceRate(workspaceId: string, body: RateBody): Promise<void> {
    await apiFetch(path(workspaceId), { method: 'POST', body });
  }

  async function deleteWorkspaceRate(workspaceId: string, rateId: string): Promise<void> {
    await apiFetch(path(workspaceId, rateId), { method: 'DELETE' });
  }

  return { fetchWorkspaceRates, setWorkspaceRate, deleteWorkspaceRate };
}
