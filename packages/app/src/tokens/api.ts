import { call, type Body, type Schemas } from '@/core/service/client';

export type ApiToken = Schemas['ApiToken'];

/** Personal API tokens of the signed-in person. */
export const tokensApi = {
  list: () => call('get', '/api/auth/tokens'),
  create: (body: Body<'/api/auth/tokens', 'post'>) => call('post', '/api/auth/tokens', { body }),
  revoke: (id: string) => call('delete', '/api/auth/tokens/{id}', { path: { id } }),
};
