import { createStore, get, set } from 'idb-keyval';
import type { Platform } from '@/core/platform';
import type { QueueStorage, QueuedChange } from './queue';

const SHELL_FILE = 'offline.json';
const KEY = 'changes';

function listOf(value: unknown): QueuedChange[] {
  return Array.isArray(value) ? (value as QueuedChange[]) : [];
}

/** The queue in the browser's IndexedDB: it outlives reloads and closed tabs. */
export function indexedDbStorage(name = 'chronavel-offline'): QueueStorage {
  const store = createStore(name, 'queue');
  return {
    load: async () => listOf(await get(KEY, store)),
    save: (changes) => set(KEY, changes, store),
  };
}

/**
 * The queue in a store file of the desktop shell, written to disk at once (the shell otherwise
 * writes store changes a moment later), so a change survives the program being ended.
 */
export function shellStorage(platform: Platform): QueueStorage {
  return {
    load: async () => listOf(await platform.store.get(SHELL_FILE, KEY)),
    save: async (changes) => {
      await platform.store.set(SHELL_FILE, KEY, changes);
      await platform.store.save(SHELL_FILE);
    },
  };
}
