import type { ApiError } from '@/core/service/useApi';
import { membersApi } from '@/core/workspaces/api';
import { invitationsApi, teamApi } from './api';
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
  const list = <T>(answer: unknown) => (Array.isArray(answer) ? (answer as T[]) : []);

  return {
    fetchMembers: async (workspaceId: string) => list<Member>(await membersApi.list(workspaceId)),
    // Nobody is made owner this way; the service says so if asked.
    setMemberRole: (workspaceId: string, userId: string, role: WorkspaceRole) =>
      membersApi.setRole(workspaceId, userId, role as Exclude<WorkspaceRole, 'owner'>),
    removeMember: (workspaceId: string, userId: string) => membersApi.remove(workspaceId, userId),
    fetchInvitations: async (workspaceId: string) => list<Invitation>(await invitationsApi.list(workspaceId)),
    invite: (workspaceId: string, email: string, role: WorkspaceRole) =>
      invitationsApi.send(workspaceId, { email, role }),
    revokeInvitation: (workspaceId: string, invitationId: string) => invitationsApi.revoke(workspaceId, invitationId),
    fetchDashboard: (workspaceId: string): Promise<TeamDashboard> => teamApi.dashboard(workspaceId),
    previewInvitation: (token: string): Promise<InvitationPreview> => invitationsApi.preview(token),
    acceptInvitation: (token: string) => invitationsApi.accept(token),
    declineInvitation: (token: string) => invitationsApi.decline(token),
  };
}
