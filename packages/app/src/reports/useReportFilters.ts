import { computed } from 'vue';
import { useState } from '@/core/state/useState';
import { onWorkspaceSwitch } from '@/core/workspaces/useWorkspaces';
import { useClients } from '@/catalog/useClients';
import { useProjects } from '@/catalog/useProjects';
import { useTags } from '@/catalog/useTags';
import { initialRange } from './filters';

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export const BILLABLE_CHOICES = [
  { label: 'All', value: null },
  { label: 'Billable', value: true },
  { label: 'Non-billable', value: false },
] as const;

/** The report filter state, shared by the report pages for the life of the window. */
export function useReportFilters() {
  const dateFrom = useState<string>('report-date-from', () => initialRange().from);
  const dateTo = useState<string>('report-date-to', () => initialRange().to);
  const projectIds = useState<string[]>('report-filter-projects', () => []);
  const tagIds = useState<string[]>('report-filter-tags', () => []);
  const clientIds = useState<string[]>('report-filter-clients', () => []);
  const billable = useState<boolean | null>('report-filter-billable', () => null);
  const memberId = useState<string | null>('report-member-id', () => null);
  /** Rounded figures or tracked ones; null: the workspace's default (rounded when a rule applies). */
  const rounded = useState<boolean | null>('report-rounded', () => null);

  const { projects } = useProjects();
  const { tags } = useTags();
  const { clients, ensure: ensureClients } = useClients();
  void ensureClients();

  // Members, projects and tags are the workspace's own: a choice made in one means nothing (or
  // a refusal) in the next, wherever the switch is made. Dates and billable carry over.
  onWorkspaceSwitch('report-filters', async () => {
    memberId.value = null;
    rounded.value = null;
    projectIds.value = [];
    tagIds.value = [];
    clientIds.value = [];
  });

  const projectChoices = computed(() => projects.value.map((p) => ({ label: p.name, value: p.id })));
  const tagChoices = computed(() => tags.value.map((t) => ({ label: t.name, value: t.id })));
  const clientChoices = computed(() => clients.value.map((c) => ({ label: c.name, value: c.id })));
  const clientLabel = computed(() =>
    clientIds.value.length ? count(clientIds.value.length, 'client', 'clients') : 'Client',
  );
  const clientNames = computed(() =>
    clients.value
      .filter((c) => clientIds.value.includes(c.id))
      .map((c) => c.name)
      .join(', '),
  );
  const projectLabel = computed(() =>
    projectIds.value.length ? count(projectIds.value.length, 'project', 'projects') : 'Project',
  );
  const tagLabel = computed(() => (tagIds.value.length ? count(tagIds.value.length, 'tag', 'tags') : 'Tag'));
  const projectNames = computed(() =>
    projects.value
      .filter((p) => projectIds.value.includes(p.id))
      .map((p) => p.name)
      .join(', '),
  );
  const tagNames = computed(() =>
    tags.value
      .filter((t) => tagIds.value.includes(t.id))
      .map((t) => t.name)
      .join(', '),
  );
  const billableLabel = computed(() => BILLABLE_CHOICES.find((c) => c.value === billable.value)?.label ?? 'All');
  const hasActiveFilters = computed(
    () =>
      projectIds.value.length > 0 || tagIds.value.length > 0 || clientIds.value.length > 0 || billable.value !== null,
  );

  function clearFilters() {
    projectIds.value = [];
    tagIds.value = [];
    clientIds.value = [];
    billable.value = null;
  }

  return {
    dateFrom,
    dateTo,
    projectIds,
    tagIds,
    clientIds,
    billable,
    memberId,
    rounded,
    projectChoices,
    tagChoices,
    clientChoices,
    clientLabel,
    clientNames,
    billableChoices: BILLABLE_CHOICES,
    projectLabel,
    tagLabel,
    projectNames,
    tagNames,
    billableLabel,
    hasActiveFilters,
    clearFilters,
  };
}
