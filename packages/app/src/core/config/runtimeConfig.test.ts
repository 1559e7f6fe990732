import { describe, expect, it } from 'vitest';
import { resolveRuntimeConfig } from './runtimeConfig';

describe('resolveRuntimeConfig', () => {
  it.each([
    [
      'shell values win',
      { apiBase: 'https://svc', clarityId: 'c1' },
      { apiBase: 'x', clarityId: 'y' },
      'https://svc',
      'c1',
    ],
    ['build-time values in a browser', null, { apiBase: 'http://b', clarityId: 'c2' }, 'http://b', 'c2'],
    ['own origin when nothing is set', null, {}, '', ''],
  ])('%s', (_name, injected, buildTime, apiBase, clarityId) =>
    expect(resolveRuntimeConfig(injected, buildTime)).toEqual({ apiBase, clarityId }),
  );
});
