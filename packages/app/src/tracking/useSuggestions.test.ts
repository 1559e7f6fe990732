// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setPageUrl } from '@/test/pageUrl';
import { json, startRecordingServer } from '@/test/httpServer';
import { useSuggestions } from './useSuggestions';

let server: Awaited<ReturnType<typeof startRecordingServer>>;

beforeAll(async () => {
  server = await startRecordingServer((req, res) => {
    const q = new URL(req.url, 'http://x').searchParams.get('q');
    json(res, 200, [{ description: q ? `match for ${q}` : 'recent', projectId: null, tagIds: [], links: [] }]);
  });
  setPageUrl(server.base + '/');
});
afterAll(() => server.close());
beforeEach(() => {
  server.requests.length = 0;
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('useSuggestions', () => {
  it('a search asked for now drops a typed one still waiting, so it cannot refill the list later', async () => {
    const s = useSuggestions();
    s.searchSoon('typed just before Stop');
    await s.search('');
    await sleep(450);
    expect(server.requests.map((r) => r.url)).toEqual(['/api/time-entries/suggestions']);
    expect(s.suggestions.value.map((x) => x.description)).toEqual(['recent']);
  });

  it('searches once typing pauses, with the last text only', async () => {
    const s = useSuggestions();
    s.searchSoon('a');
    s.searchSoon('ab');
    await sleep(450);
    expect(server.requests.map((r) => r.url)).toEqual(['/api/time-entries/suggestions?q=ab']);
    expect(s.suggestions.value.map((x) => x.description)).toEqual(['match for ab']);
  });
});
