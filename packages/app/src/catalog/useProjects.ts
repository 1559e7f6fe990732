import { useNamedWorkspaceList } from '@/core/state/useWorkspaceList';
import type { ProjectRounding } from '@/core/rounding/rules';
import { projectRatesApi, projectsApi } from './api';
import type { Budget, BudgetUsage } from './budget';

export interface Project {
  id: string;
  workspaceId: string;
  name: string;
  color: string | null;
  description: string | null;
  currency: string;
  archived: boolean;
  /** The client who pays for the project, if any. */
  clientId: string | null;
  /** Its own rounding rule, `{ mode: 'none' }`, or null to follow the workspace's. */
  rounding?: ProjectRounding;
  createdAt: string;
  updatedAt: string;
  budget?: Budget | null;
  /** Only when one project is read. */
  budgetUsage?: BudgetUsage | null;
}

/** An hourly rate in minor units of the level's currency, in force from a calendar date on. */
import type { Rate, RateBody } from '@/core/workspaces/types';

export type { Rate, RateBody } from '@/core/workspaces/types';

export interface TagRateBody extends RateBody {
  tagId: string;
}

export interface ProjectFields {
  name?: string;
  color?: string | null;
  description?: string | null;
  currency?: string;
  archived?: boolean;
  clientId?: string | null;
  rounding?: ProjectRounding;
  budget?: (Pick<Budget, 'kind' | 'amount'> & Partial<Budget>) | null;
}

export function useProjects() {
  const { list, ...operations } = useNamedWorkspaceList<Project, ProjectFields>('projects', projectsApi);

  async function fetchProjectRate(projectId: string): Promise<Rate[]> {
    const answer: unknown = await projectRatesApi.list(projectId);
    return Array.isArray(answer) ? (answer as Rate[]) : [];
  }

  async function setProjectRate(projectId: string, body: RateBody): Promise<void> {
    await projectRatesApi.add(projectId, body);
  }

  async function deleteProjectRate(projectId: string, rateId: string): Promise<void> {
    await projectRatesApi.remove(projectId, rateId);
  }

  /** The tag rates of a project. */
  async function fetchRates(projectId: string): Promise<Rate[]> {
    const answer: unknown = await projectRatesApi.tagRates(projectId);
    return Array.isArray(answer) ? (answer as Rate[]) : [];
  }

  async function setRate(projectId: string, body: TagRateBody): Promise<void> {
    await projectRatesApi.addTagRate(projectId, body);
  }

  async function deleteTagRate(projectId: string, rateId: string): Promise<void> {
    await projectRatesApi.removeTagRate(projectId, rateId);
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
