import { ref, shallowRef } from 'vue';
import { useDebounceFn } from '@vueuse/core';
import { useApi } from '@/core/api/useApi';
import type { EntryLink } from './types';

export interface Suggestion {
  description: string;
  projectId: string | null;
  tagIds: string[];
  links: EntryLink[];
}

/** Earlier descriptions matching what is typed, newest first, as the service orders them. */
export function useSuggestions() {
  const { apiFetch } = useApi();
  const suggestions = shallowRef<Suggestion[]>([]);
  const searching = ref(false);
  let seq = 0;

  async function search(text: string): Promise<void> {
    const mine = ++seq;
    suggestions.value = [];
    searching.value = true;
    try {
      const answer = await apiFetch<Suggestion[]>('/api/time-entries/suggestions', {
        query: text ? { q: text } : undefined,
      });
      // Only the answer to the latest text may fill the list.
      if (mine === seq) suggestions.value = Array.isArray(answer) ? answer : [];
    } catch {
      if (mine === seq) suggestions.value = [];
    } finally {
      if (mine === seq) searching.value = false;
    }
  }

  const searchSoon = useDebounceFn((text: string) => search(text), 300);

  return { suggestions, searching, search, searchSoon };
}
