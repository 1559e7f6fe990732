import { useToast } from '@nuxt/ui/composables';
import { errorMessage } from '@/core/service/useApi';

/** The second line of a failure toast when the service gave no sentence of its own. */
export const GENERIC_FAILURE = 'Something went wrong';

// The app's toasts in one look: a colour and an icon per kind, so pages only give the words.
export function useNotify() {
  const toast = useToast();
  const error = (title: string, description?: string) =>
    toast.add({ title, description, color: 'error', icon: 'i-lucide-circle-alert' });
  return {
    success: (title: string, description?: string) =>
      toast.add({ title, description, color: 'success', icon: 'i-lucide-circle-check' }),
    error,
    /**
     * A failed call: the page's title, and under it the service's own sentence (it says what to
     * change, e.g. a limit), or `fallback` when the service sent none or never answered.
     */
    failed: (title: string, cause: unknown, fallback = GENERIC_FAILURE) =>
      error(title, errorMessage(cause) ?? fallback),
    primary: (title: string, description?: string) =>
      toast.add({ title, description, color: 'primary', icon: 'i-lucide-info' }),
    neutral: (title: string, description?: string) =>
      toast.add({ title, description, color: 'neutral', icon: 'i-lucide-info' }),
  };
}
