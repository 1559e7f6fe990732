import { useToast } from '@nuxt/ui/composables';

/** How long a destructive action can be taken back. */
export const UNDO_MS = 10_000;

/**
 * The toast of an action that can be taken back: "Undo" stays offered for ten seconds. `undo`
 * runs once at most, however often the button is pressed.
 */
export function useUndoToast() {
  const toast = useToast();
  return (title: string, undo: () => Promise<void> | void) => {
    let used = false;
    toast.add({
      title,
      color: 'neutral',
      icon: 'i-lucide-info',
      duration: UNDO_MS,
      actions: [
        {
          label: 'Undo',
          color: 'neutral',
          variant: 'outline',
          onClick: () => {
            if (used) return;
            used = true;
            void undo();
          },
        },
      ],
    });
  };
}
