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
}

export interface WorkspaceFields {
  name?: string;
  slug?: string;
  description?: string | null;
  currency?: string;
}
