import { computed } from 'vue';
import { useProjects } from '@/catalog/useProjects';
import { useTags } from '@/catalog/useTags';
import { onSessionEnd } from '@/core/state/useState';

export const MUTED_COLOR = 'var(--ui-text-muted)';

/** What every project and tag picker searches: the names people see. */
export const PICKER_FILTER_FIELDS = ['label'];

export interface EntryOption {
  label: string;
  value: string | null;
}

let shared: ReturnType<typeof build> | null = null;
onSessionEnd(() => (shared = null));

/** Options and look-ups of every project and tag picker (one set per window: the lists are shared). */
export function useEntryOptions() {
  shared ??= build();
  return shared;
}

function build() {
  const { projects } = useProjects();
  const { tags } = useTags();

  const projectOptions = computed<EntryOption[]>(() => [
    { label: 'No project', value: null },
    ...projects.value.map((p) => ({ label: p.name, value: p.id })),
  ]);
  const tagOptions = computed(() => tags.value.map((t) => ({ label: t.name, value: t.id })));

  function projectColor(id: string | null | undefined, fallback = MUTED_COLOR): string {
    if (!id) return fallback;
    return projects.value.find((p) => p.id === id)?.color || fallback;
  }

  function projectName(id: string | null | undefined, fallback = 'No project'): string {
    if (!id) return fallback;
    return projects.value.find((p) => p.id === id)?.name ?? fallback;
  }

  function tagName(id: string): string {
    return tags.value.find((t) => t.id === id)?.name ?? '';
  }

  return { projectOptions, tagOptions, projectColor, projectName, tagName };
}
