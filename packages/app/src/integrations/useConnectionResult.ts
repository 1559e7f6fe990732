import { ref } from 'vue';
import { errorMessage } from '@/core/service/useApi';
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
    } catch (error) {
      result.value = { ok: false, text: errorMessage(error) ?? 'Request failed' };
    } finally {
      testing.value = false;
    }
  }

  // Connect and save: both test the connection in the service, which stores nothing when it fails.
  const storing = ref(false);
  async function store(run: () => Promise<ConnectionResult>, onOk: (r: ConnectionResult) => unknown) {
    result.value = null;
    storing.value = true;
    try {
      const r = await run();
      if (r.ok) await onOk(r);
      else show(r);
    } catch (error) {
      result.value = { ok: false, text: errorMessage(error) ?? 'Save failed' };
    } finally {
      storing.value = false;
    }
  }

  return { result, testing, storing, show, test, store, clear: () => (result.value = null) };
}
