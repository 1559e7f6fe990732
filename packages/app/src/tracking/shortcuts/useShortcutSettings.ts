import { computed, readonly } from 'vue';
import { useState } from '@/core/state/useState';
import {
  defaultShortcuts,
  parseStoredShortcuts,
  serializeShortcuts,
  STORAGE_KEY,
  type Shortcut,
  type ShortcutId,
} from './table';

function readStored(): string | null {
  try {
    return localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The key bindings of this window, loaded once when its pages start and stored in full on each change. */
export function useShortcutSettings() {
  const shortcuts = useState<Shortcut[]>('shortcut-settings', () => parseStoredShortcuts(readStored()), {
    window: true,
  });

  function save() {
    try {
      localStorage.setItem(STORAGE_KEY, serializeShortcuts(shortcuts.value));
    } catch {
      // A full or refused storage keeps the binding for this run only.
    }
  }

  function update(id: ShortcutId, key: string) {
    shortcuts.value = shortcuts.value.map((s) => (s.id === id ? { ...s, key } : s));
    save();
  }

  function reset() {
    shortcuts.value = defaultShortcuts.map((s) => ({ ...s }));
    save();
  }

  const getKey = (id: string) => shortcuts.value.find((s) => s.id === id)?.key ?? '';
  const getDefaultKey = (id: string) => defaultShortcuts.find((s) => s.id === id)?.key ?? '';

  return {
    shortcuts: readonly(shortcuts),
    appShortcuts: computed(() => shortcuts.value.filter((s) => !s.global)),
    globalShortcuts: computed(() => shortcuts.value.filter((s) => s.global)),
    update,
    reset,
    getKey,
    getDefaultKey,
    defaultShortcuts,
  };
}
