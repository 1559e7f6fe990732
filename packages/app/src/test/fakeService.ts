import { json, startRecordingServer } from './httpServer';

export interface FakeAccount {
  user: { id: string; name: string; email: string; isAdmin: boolean };
  password: string;
  consent: { analytics: boolean; ads: boolean };
}

/**
 * A small stand-in for the service's account calls, enough to drive the session logic over real
 * HTTP in unit tests (the end-to-end journeys run against the real service).
 */
export async function startFakeAccountService() {
  const state = {
    account: {
      user: { id: 'u1', name: 'Ada Lovelace', email: 'ada@example.com', isAdmin: false },
      password: 'correct horse',
      consent: { analytics: false, ads: false },
    } as FakeAccount,
    signedIn: false,
    tokenSerial: 1,
    meWithoutConsent: false,
    failLogout: false,
    // So many next sign-in checks find no service at all (the connection is dropped).
    unreachableFor: 0,
  };
  const server = await startRecordingServer((req, res) => {
    const path = req.url.split('?')[0];
    const body = req.body ? JSON.parse(req.body) : {};
    const { account } = state;
    switch (`${req.method} ${path}`) {
      case 'GET /api/auth/me':
        if (state.unreachableFor > 0) {
          state.unreachableFor -= 1;
          return void res.socket?.destroy();
        }
        if (!state.signedIn) return json(res, 401, { statusCode: 401, statusMessage: 'Not signed in' });
        return json(
          res,
          200,
          state.meWithoutConsent ? { user: account.user } : { user: account.user, consent: account.consent },
        );
      case 'POST /api/auth/login':
        if (body.email !== account.user.email || body.password !== account.password)
          return json(res, 401, { statusCode: 401, statusMessage: 'Invalid email or password' });
        state.signedIn = true;
        return json(res, 200, { user: account.user, token: `token-${state.tokenSerial++}`, consent: account.consent });
      case 'POST /api/auth/register':
        state.signedIn = true;
        account.user = { ...account.user, name: body.name, email: body.email };
        return json(res, 200, { user: account.user, token: `token-${state.tokenSerial++}` });
      case 'PUT /api/auth/me':
        account.user = { ...account.user, ...body };
        return json(res, 200, { user: account.user });
      case 'PUT /api/auth/password':
        if (body.currentPassword !== account.password)
          return json(res, 400, { statusCode: 400, statusMessage: 'Current password is wrong' });
        account.password = body.newPassword;
        return json(res, 200, { token: `token-${state.tokenSerial++}` });
      case 'PUT /api/auth/consent':
        account.consent = { analytics: body.analytics, ads: body.ads };
        return json(res, 200, { consent: account.consent });
      case 'POST /api/auth/logout':
        if (state.failLogout) return json(res, 503, { statusCode: 503, statusMessage: 'Down' });
        state.signedIn = false;
        return json(res, 200, {});
      case 'GET /api/feature-flags':
        return json(res, 200, { 'bug-report': true });
      default:
        return json(res, 404, { statusCode: 404, statusMessage: 'Not found' });
    }
  });
  return { ...server, state };
}
