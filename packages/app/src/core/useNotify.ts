import { useToast } from '@nuxt/ui/composables';

// The app's toasts in one look: a colour and an icon per kind, so pages only give the words.
export function useNotify() {
  const toast = useToast();
  return {
    success: (title: string, description?: string) =>
      toast.add({ title, description, color: 'success', icon: 'i-lucide-circle-check' }),
    error: (title: string, description?: string) =>
      toast.add({ title, description, color: 'error', icon: 'i-lucide-circle-alert' }),
    primary: (title: string, description?: string) =>
      toast.add({ title, description, color: 'primary', icon: 'i-lucide-info' }),
    neutral: (title: string, description?: string) =>
      toast.add({ title, description, color: 'neutral', icon: 'i-lucide-info' }),
  };
}
