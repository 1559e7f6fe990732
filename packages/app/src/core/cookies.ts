// Small cookie helpers for the few preferences the pages keep in cookies.

export const ONE_YEAR_SECONDS = 365 * 24 * 3600;

export function readCookie(name: string): string | null {
  if (typeof document === 'undefined') return null;
  for (const part of document.cookie.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() !== name) continue;
    try {
      return decodeURIComponent(part.slice(eq + 1).trim());
    } catch {
      return null;
    }
  }
  return null;
}

/** Writes a cookie for the whole site; null removes it. */
export function writeCookie(name: string, value: string | null, maxAgeSeconds = ONE_YEAR_SECONDS): void {
  if (typeof document === 'undefined') return;
  const secure = location.protocol === 'https:' ? '; Secure' : '';
  if (value === null) {
    document.cookie = `${name}=; Max-Age=0; Path=/; SameSite=Lax${secure}`;
  } else {
    document.cookie = `${name}=${encodeURIComponent(value)}; Max-Age=${maxAgeSeconds}; Path=/; SameSite=Lax${secure}`;
  }
}

export function readBooleanCookie(name: string): boolean {
  return readCookie(name) === 'true';
}

export function writeBooleanCookie(name: string, value: boolean): void {
  writeCookie(name, value ? 'true' : 'false');
}
