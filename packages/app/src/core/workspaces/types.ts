import type { Schemas } from '@/core/service/client';

export type WorkspaceRole = 'owner' | 'admin' | 'member' | 'viewer';

export interface Workspace {
  id: string;
  name: string;
  slug: string;
  description: string | null;
  personal: boolean;
  role: WorkspaceRole;
  memberCount: number;
  currency: string;
  /** IANA zone the workspace's own dates (budget months, lock dates, approval weeks) are in. */
  timeZone: string;
}

/** What a new workspace needs. */
export interface NewWorkspace {
  name: string;
  slug: string;
  description?: string | null;
}

export interface WorkspaceFields {
  name?: string;
  slug?: string;
  description?: string | null;
  currency?: string;
  timeZone?: string;
}

/** An hourly rate from a day on (workspace, project or, with `tagId`, tag level). */
export type Rate = Schemas['Rate'];

export interface RateBody {
  rate: number;
  effectiveFrom: string;
}
