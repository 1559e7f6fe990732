import type { Schemas } from '@/core/service/client';
import type { RoundingRule } from '@/core/rounding/rules';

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
  /** How billed time is rounded per entry; null: not rounded. */
  rounding?: RoundingRule | null;
  /** Entries starting before this local date are closed to members. */
  lockedBefore?: string | null;
  /** Closes each month this many days after it ends. */
  autoLock?: { afterDays: number } | null;
  /** The later of the two as it stands today. */
  effectiveLockedBefore?: string | null;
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
  rounding?: RoundingRule | null;
  lockedBefore?: string | null;
  autoLock?: { afterDays: number } | null;
}

/** An hourly rate from a day on (workspace, project or, with `tagId`, tag level). */
export type Rate = Schemas['Rate'];

export interface RateBody {
  rate: number;
  effectiveFrom: string;
}
