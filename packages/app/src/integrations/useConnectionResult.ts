import { ref } from 'vue';
import type { ConnectionResult } from './types';

/** The result line under the connection buttons, shared by the connect page and the settings tab. */
export function useConnectionResult() {
  const result = ref<{ ok: boolean; text: string } | null>(null);
  const testing = ref(false);

  function show(r: ConnectionResult) {
    result.value = r.ok
      ? { ok: true, text: 'Connection successful' }
      : { ok: false, text: r.error || 'Connection failed' };
  }

  async function test(run: () => Promise<ConnectionResult>) {
    result.value = null;
    testing.value = true;
    try {
      show(await run());
    } catch {
      result.value = { ok: false, text: 'Request failed' };
    } finally {
      testing.value = false;
    }
  }

  return { result, testing, show, test, clear: () => (result.value = null) };
}
