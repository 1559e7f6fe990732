import { platform } from '@/core/platform';
import { matchHotkey, type ShortcutId } from './table';
import { useShortcutActions } from './useShortcutActions';
import { useShortcutSettings } from './useShortcutSettings';

async function toggleOwnWindow() {
  try {
    // A minimized window counts as away: the key brings it back rather than hiding it further.
    const [visible, minimized] = await Promise.all([platform.windows.isVisible(), platform.windows.isMinimized()]);
    if (visible && !minimized) {
      await platform.windows.hide();
    } else {
      await platform.windows.show();
      await platform.windows.setFocus();
    }
  } catch {
    // A window that cannot be shown or hidden stays as it is.
  }
}

/** System-wide hot keys of the desktop shell; the bindings are read once, at registration. */
export function useGlobalShortcuts() {
  const { globalShortcuts } = useShortcutSettings();
  const actions = useShortcutActions(() => undefined);

  const run: Partial<Record<ShortcutId, () => Promise<void>>> = {
    'global-toggle-app': toggleOwnWindow,
    'global-start-stop': actions.globalStartStop,
    'global-continue': actions.globalContinue,
  };

  async function registerShortcuts(): Promise<void> {
    const table = globalShortcuts.value.map((s) => ({ ...s }));
    const keys = table.map((s) => s.key).filter((k) => k !== '');
    if (keys.length === 0) return;
    const onPress = (shortcut: string, state: string) => {
      if (state !== 'Pressed') return;
      const hit = matchHotkey(shortcut, table);
      if (hit) void run[hit.id]?.();
    };
    // One registration for all of them: the first refusal (a key taken elsewhere) fails the call.
    try {
      for (const key of keys) await platform.hotkeys.register(key, onPress);
    } catch (error) {
      console.error('[global-shortcuts] Failed to register:', error);
    }
  }

  async function cleanup(): Promise<void> {
    await platform.hotkeys.unregisterAll().catch(() => undefined);
  }

  return { registerShortcuts, cleanup };
}
