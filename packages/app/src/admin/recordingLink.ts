// Where the session-analytics service plays a recording.
export const PLAYER_ORIGIN = 'https://clarity.microsoft.com';

function cookieValue(cookies: string, name: string): string | null {
  for (const part of cookies.split(';')) {
    const eq = part.indexOf('=');
    if (eq >= 0 && part.slice(0, eq).trim() === name) return decodeURIComponent(part.slice(eq + 1).trim());
  }
  return null;
}

/**
 * The link to the visitor's current recording, read from the analytics service's two cookies
 * ("_clck" holds the user id, "_clsk" the session id, each before its first "|" or "^"); null when
 * there is no project id, a cookie is missing or a part is empty.
 */
export function recordingLink(clarityId: string, cookies: string): string | null {
  try {
    if (!clarityId) return null;
    const user = cookieValue(cookies, '_clck');
    const session = cookieValue(cookies, '_clsk');
    if (user === null || session === null) return null;
    const head = (value: string) => value.split(/[|^]/, 1)[0] ?? '';
    const userId = head(user);
    const sessionId = head(session);
    if (!userId || !sessionId) return null;
    const url = new URL(PLAYER_ORIGIN);
    url.pathname = ['player', clarityId, userId, sessionId].map(encodeURIComponent).join('/');
    return url.toString();
  } catch {
    return null;
  }
}
