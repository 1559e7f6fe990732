import { onBeforeUnmount, onMounted } from 'vue';
import { useRouter } from 'vue-router';
import { useState } from '@/core/state/useState';
import { createKeyHandler } from './keyHandler';
import { useShortcutActions } from './useShortcutActions';
import { useShortcutSettings } from './useShortcutSettings';

/** The "shortcuts-help" flag: the help dialog is open (the sidebar sets it too). */
export function useShortcutsHelp() {
  return useState<boolean>('shortcuts-help', () => false, { window: true });
}

/** Installs the in-app key handler of this window; call once from the application root. */
export function useAppShortcuts() {
  const helpOpen = useShortcutsHelp();
  const router = useRouter();
  const { shortcuts } = useShortcutSettings();
  const actions = useShortcutActions(() => (helpOpen.value = true));

  const handler = createKeyHandler({
    shortcuts: () => shortcuts.value,
    activeElement: () => document.activeElement,
    navigate: (to) => void router.push(to),
    run: (id) => void actions.runApp(id),
    openHelp: () => (helpOpen.value = true),
    closeHelp: () => (helpOpen.value = false),
  });

  const onKeyDown = (event: KeyboardEvent) => handler.handle(event);
  onMounted(() => window.addEventListener('keydown', onKeyDown));
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', onKeyDown);
    handler.dispose();
  });

  return { helpOpen };
}
