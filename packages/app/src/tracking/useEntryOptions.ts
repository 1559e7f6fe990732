import { computed } from 'vue';
import { withClient } from '@/catalog/clients';
import { useClients } from '@/catalog/useClients';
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
  const { projects, ensure: ensureProjects } = useProjects();
  const { tags, ensure: ensureTags } = useTags();
  const { clientName, ensure: ensureClients } = useClients();
  // Every picker lists these: whichever page or dialog shows one first (also right after a
  // reload) has them loaded; a workspace switch reloads them from then on.
  void ensureProjects();
  void ensureTags();
  void ensureClients();

  const projectOptions = computed<EntryOption[]>(() => [
    { label: 'No project', value: null },
    // The client beside the name tells projects of the same name apart and is searched too.
    ...projects.value.map((p) => ({ label: withClient(p.name, clientName(p.clientId)), value: p.id })),
  ]);
  const tagOptions = computed(() => tags.value.map((t) => ({ label: t.name, value: t.id })));
  // Every row looks its project and tags up on each render: by id, once per change of the lists.
  const projectsById = computed(() => new Map(projects.value.map((p) => [p.id, p])));
  const tagsById = computed(() => new Map(tags.value.map((t) => [t.id, t])));

  function projectColor(id: string | null | undefined, fallback = MUTED_COLOR): string {
    if (!id) return fallback;
    return projectsById.value.get(id)?.color || fallback;
  }

  function projectName(id: string | null | undefined, fallback = 'No project'): string {
    if (!id) return fallback;
    return projectsById.value.get(id)?.name ?? fallback;
  }

  function tagName(id: string): string {
    return tagsById.value.get(id)?.name ?? '';
  }

  return { projectOptions, tagOptions, projectColor, projectName, tagName };
}
