import { call, type Body } from '@/core/service/client';

/** Invitations to a workspace, from the side of its managers and of the invited person. */
export const invitationsApi = {
  list: (id: string) => call('get', '/api/workspaces/{id}/invitations', { path: { id } }),
  send: (id: string, body: Body<'/api/workspaces/{id}/invitations', 'post'>) =>
    call('post', '/api/workspaces/{id}/invitations', { path: { id }, body }),
  revoke: (id: string, invitationId: string) =>
    call('delete', '/api/workspaces/{id}/invitations/{invitationId}', { path: { id, invitationId } }),
  preview: (token: string) => call('get', '/api/invitations/{token}', { path: { token } }),
  accept: (token: string) => call('post', '/api/invitations/accept', { body: { token } }),
  decline: (token: string) => call('post', '/api/invitations/decline', { body: { token } }),
};

/** Who in the team tracks what right now, and the team's hours. */
export const teamApi = {
  dashboard: (id: string) => call('get', '/api/workspaces/{id}/dashboard', { path: { id } }),
};
