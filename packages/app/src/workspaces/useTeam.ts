import { useApi, type ApiError } from '@/core/api/useApi';
import type { WorkspaceRole } from '@/core/workspaces/types';
import type { TeamDashboard } from './teamFigures';

export interface Member {
  userId: string;
  userName: string | null;
  userEmail: string;
  role: WorkspaceRole;
}

export interface Invitation {
  id: string;
  email: string;
  role: WorkspaceRole;
  expiresAt: string;
}

export interface InvitationPreview {
  status: string;
  workspaceName: string;
  inviterName: string;
  role: WorkspaceRole;
  email: string;
  expiresAt: string;
}

export function errorStatus(error: unknown): number | undefined {
  const e = error as ApiError | null;
  return e?.status ?? e?.response?.status;
}

// Members, invitations and the team overview of a workspace, and the answers to an invitation.
export function useTeam() {
  const { apiFetch } = useApi();
  const base = (workspaceId: string) => `/api/workspaces/${encodeURIComponent(workspaceId)}`;
  const list = <T>(answer: unknown) => (Array.isArray(answer) ? (answer as T[]) : []);

  return {
    fetchMembers: async (workspaceId: string) => list<Member>(await apiFetch(`${base(workspaceId)}/members`)),
    setMemberRole: (workspaceId: string, userId: string, role: WorkspaceRole) =>
      apiFetch(`${base(workspaceId)}/members/${encodeURIComponent(userId)}`, { method: 'PUT', body: { role } }),
    removeMember: (workspaceId: string, userId: string) =>
      apiFetch(`${base(workspaceId)}/members/${encodeURIComponent(userId)}`, { method: 'DELETE' }),
    fetchInvitations: async (workspaceId: string) =>
      list<Invitation>(await apiFetch(`${base(workspaceId)}/invitations`)),
    invite: (workspaceId: string, email: string, role: WorkspaceRole) =>
      apiFetch(`${base(workspaceId)}/invitations`, { method: 'POST', body: { email, role } }),
    revokeInvitation: (workspaceId: string, invitationId: string) =>
      apiFetch(`${base(workspaceId)}/invitations/${encodeURIComponent(invitationId)}`, { method: 'DELETE' }),
    fetchDashboard: (workspaceId: string) => apiFetch<TeamDashboard>(`${base(workspaceId)}/dashboard`),
    previewInvitation: (token: string) => apiFetch<InvitationPreview>(`/api/invitations/${encodeURIComponent(token)}`),
    acceptInvitation: (token: string) =>
      apiFetch<{ workspaceId: string; workspaceName: string }>('/api/invitations/accept', {
        method: 'POST',
        body: { token },
      }),
    declineInvitation: (token: string) => apiFetch('/api/invitations/decline', { method: 'POST', body: { token } }),
  };
}
