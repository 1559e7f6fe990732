import { ofetch, type FetchError, type FetchOptions } from 'ofetch';
import { platform as defaultPlatform, type Platform } from '@/core/platform';
import { runtimeConfig } from '@/core/config/runtimeConfig';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export type QueryValue = string | number | boolean | null | undefined | readonly (string | number)[];

export interface ApiFetchOptions {
  method?: HttpMethod;
  body?: unknown;
  query?: Record<string, QueryValue>;
  headers?: HeadersInit;
  responseType?: 'json' | 'blob';
}

/** The body of every failed answer of the service. */
export interface ApiErrorBody {
  statusCode?: number;
  statusMessage?: string;
}

/** What `apiFetch` rejects with: `status` (also `response.status`) and the parsed body in `data`. */
export type ApiError = FetchError<ApiErrorBody>;

export const AUTH_STORE = 'auth.json';
export const TOKEN_KEY = 'token';

/** Reads that fail with one of these, or get no answer at all, are sent once more. */
export const RETRY_STATUSES = [408, 409, 425, 429, 500, 502, 503, 504] as const;

export interface ApiClientOptions {
  platform: Platform;
  apiBase: string;
  /** The active workspace at the moment a request is built. */
  activeWorkspaceId: () => string | null;
  /** The IANA time zone the service computes local days in. */
  timeZone?: () => string;
}

export interface ApiClient {
  apiFetch<T = unknown>(path: string, options?: ApiFetchOptions): Promise<T>;
  getToken(): Promise<string | null>;
  setToken(token: string | null): Promise<void>;
}

export function localTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone;
}

function joinUrl(base: string, path: string): string {
  if (!base) return path;
  return base.replace(/\/+$/, '') + '/' + path.replace(/^\/+/, '');
}

export function createApiClient(options: ApiClientOptions): ApiClient {
  const { platform } = options;
  const timeZone = options.timeZone ?? localTimeZone;

  async function getToken(): Promise<string | null> {
    if (!platform.isDesktop) return null;
    try {
      const value = await platform.store.get(AUTH_STORE, TOKEN_KEY);
      return typeof value === 'string' && value !== '' ? value : null;
    } catch {
      return null;
    }
  }

  async function setToken(token: string | null): Promise<void> {
    if (!platform.isDesktop) return;
    try {
      if (token) await platform.store.set(AUTH_STORE, TOKEN_KEY, token);
      else await platform.store.delete(AUTH_STORE, TOKEN_KEY);
    } catch {
      // The person stays signed in for this run; the next start-up simply asks again.
    }
  }

  async function apiFetch<T>(path: string, request: ApiFetchOptions = {}): Promise<T> {
    const method = request.method ?? 'GET';
    const headers = new Headers(request.headers);
    // Read afresh every time: the token lives only in the shell's store, never in page memory.
    const token = await getToken();
    if (token) headers.set('Authorization', `Bearer ${token}`);
    // A request for a named workspace (putting back what was deleted there) keeps it.
    const workspaceId = options.activeWorkspaceId();
    if (workspaceId && !headers.has('X-Workspace-Id')) headers.set('X-Workspace-Id', workspaceId);
    headers.set('X-Time-Zone', timeZone());

    const fetchOptions: FetchOptions<'json' | 'blob'> = {
      method,
      headers,
      query: request.query as FetchOptions['query'],
      body: request.body as FetchOptions['body'],
      responseType: request.responseType ?? 'json',
      cache: 'no-store',
      // Browser mode signs in by the service's cookie, also when the service is on another origin;
      // the shell sends its bearer token and must not leak cookies of its own origin.
      credentials: platform.isDesktop ? 'same-origin' : 'include',
      // Only reads are repeated, once and at once; a write might already have happened.
      retry: method === 'GET' ? 1 : 0,
      retryDelay: 0,
      retryStatusCodes: [...RETRY_STATUSES],
    };
    return (await ofetch(joinUrl(options.apiBase, path), fetchOptions)) as T;
  }

  return { apiFetch, getToken, setToken };
}

let client: ApiClient | null = null;

/** The service client of this window. */
export function useApi(): ApiClient {
  if (!client) {
    client = createApiClient({
      platform: defaultPlatform,
      apiBase: runtimeConfig.apiBase,
      activeWorkspaceId: () => useActiveWorkspaceId().value,
    });
  }
  return client;
}

/** The service's own sentence for a failure, if it sent one. */
export function errorMessage(error: unknown): string | undefined {
  const data = (error as { data?: unknown } | null)?.data;
  if (data && typeof data === 'object' && 'statusMessage' in data) {
    const message = (data as ApiErrorBody).statusMessage;
    if (typeof message === 'string' && message.trim() !== '') return message;
  }
  return undefined;
}

/** The HTTP status of a failure, or undefined when no answer came. */
export function errorStatus(error: unknown): number | undefined {
  const e = error as { status?: unknown; response?: { status?: unknown } } | null;
  const status = e?.status ?? e?.response?.status;
  return typeof status === 'number' ? status : undefined;
}
