import type { components, paths } from '../../../generated/service-api';
import { useApi, type ApiFetchOptions, type HttpMethod, type QueryValue } from './useApi';

/** The records of the service's answers and bodies, as its interface document describes them. */
export type Schemas = components['schemas'];

type Method = 'get' | 'post' | 'put' | 'patch' | 'delete';
type Operation<P extends keyof paths, M extends Method> = NonNullable<paths[P][M]>;

/** The paths that answer a method. */
export type PathOf<M extends Method> = {
  [P in keyof paths]: [NonNullable<paths[P][M]>] extends [never] ? never : P;
}[keyof paths];

type Content<R> = R extends { content: { 'application/json': infer C } }
  ? C
  : R extends { content: { 'application/pdf': unknown } }
    ? Blob
    : unknown;
type Responses<P extends keyof paths, M extends Method> = Operation<P, M> extends { responses: infer R } ? R : never;

/** What a successful call answers. */
export type Answer<P extends keyof paths, M extends Method> = Content<
  Responses<P, M>[Extract<keyof Responses<P, M>, 200 | 201>]
>;

/** The body a call sends. */
export type Body<P extends keyof paths, M extends Method> =
  Operation<P, M> extends { requestBody: { content: { 'application/json': infer B } } } ? B : never;

type PathParams<P extends keyof paths, M extends Method> =
  Operation<P, M> extends { parameters: { path: infer X } } ? ([X] extends [never] ? never : X) : never;

type CallOptions<P extends keyof paths, M extends Method> = {
  query?: Record<string, QueryValue>;
  headers?: HeadersInit;
} & ([PathParams<P, M>] extends [never] ? { path?: never } : { path: PathParams<P, M> }) &
  ([Body<P, M>] extends [never] ? { body?: never } : { body: Body<P, M> });

/** A path template such as `…/{id}` with its parameters filled in, each one encoded. */
export function fillPath(template: string, params: Record<string, string> = {}): string {
  return template.replace(/\{(\w+)\}/g, (_, name: string) => {
    const value = params[name];
    if (value === undefined) throw new Error(`${template} needs ${name}`);
    return encodeURIComponent(value);
  });
}

/**
 * One call of the service, typed by its interface document: the path must be one it serves for
 * the method, the body is what it reads, and the answer what it sends back. Every call goes
 * through the one `apiFetch` of the window, with its sign-in, workspace and time zone.
 */
export function call<M extends Method, P extends PathOf<M>>(
  method: M,
  path: P,
  ...[options]: object extends CallOptions<P, M> ? [CallOptions<P, M>?] : [CallOptions<P, M>]
): Promise<Answer<P, M>> {
  const o = (options ?? {}) as {
    path?: Record<string, string>;
    query?: Record<string, QueryValue>;
    body?: unknown;
    headers?: HeadersInit;
  };
  const request: ApiFetchOptions = {
    method: method.toUpperCase() as HttpMethod,
    query: o.query,
    body: o.body,
    headers: o.headers,
  };
  return useApi().apiFetch<Answer<P, M>>(fillPath(path, o.path), request);
}

/** Like `call`, for an answer that is a file. */
export function callForFile<M extends Method, P extends PathOf<M>>(
  method: M,
  path: P,
  options: { body?: Body<P, M>; query?: Record<string, QueryValue> } = {},
): Promise<Blob> {
  return useApi().apiFetch<Blob>(fillPath(path), {
    method: method.toUpperCase() as HttpMethod,
    body: options.body,
    query: options.query,
    responseType: 'blob',
  });
}
