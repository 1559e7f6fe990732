import { ref, shallowRef } from 'vue';
import { entriesApi } from './api';
import type { EntryLink } from './types';

export interface Suggestion {
  description: string;
  projectId: string | null;
  tagIds: string[];
  links: EntryLink[];
}

/** Earlier descriptions matching what is typed, newest first, as the service orders them. */
export function useSuggestions() {
  const suggestions = shallowRef<Suggestion[]>([]);
  const searching = ref(false);
  let seq = 0;
  let soon: ReturnType<typeof setTimeout> | null = null;

  function cancelSoon() {
    if (soon !== null) clearTimeout(soon);
    soon = null;
  }

  async function search(text: string): Promise<void> {
    // A search asked for now replaces one still waiting for typing to pause.
    cancelSoon();
    const mine = ++seq;
    suggestions.value = [];
    searching.value = true;
    try {
      const answer: Suggestion[] = await entriesApi.suggestions(text ? { q: text } : undefined);
      // Only the answer to the latest text may fill the list.
      if (mine === seq) suggestions.value = Array.isArray(answer) ? answer : [];
    } catch {
      if (mine === seq) suggestions.value = [];
    } finally {
      if (mine === seq) searching.value = false;
    }
  }

  /** Searches once typing has paused for 300 ms. */
  function searchSoon(text: string): void {
    cancelSoon();
    soon = setTimeout(() => void search(text), 300);
  }

  return { suggestions, searching, search, searchSoon };
}
