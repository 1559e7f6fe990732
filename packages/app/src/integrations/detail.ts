import { inject, provide, type Ref } from 'vue';
import type { Activity, Instance, Integration, TrackerProject } from './types';
import type { Tag } from '@/catalog/useTags';
import { errorMessage } from '@/core/service/useApi';

/** What the instance frame hands to its tabs, under the names its tabs look them up by. */
export interface InstanceContext {
  instanceId: Ref<string>;
  adapter: Ref<Integration | undefined>;
  instance: Ref<Instance | undefined>;
  activities: Ref<Activity[]>;
  activitiesLoading: Ref<boolean>;
  activitiesError: Ref<string | null>;
  externalProjects: Ref<TrackerProject[]>;
  externalProjectsLoading: Ref<boolean>;
  externalProjectsError: Ref<string | null>;
  allTags: Readonly<Ref<readonly Tag[]>>;
  allProjects: Readonly<Ref<readonly { id: string; name: string }[]>>;
  fetchIntegrations: () => Promise<void>;
}

const keys = {
  instanceId: 'integration-instanceId',
  adapter: 'integration-adapter',
  instance: 'integration-instance',
  activities: 'integration-activities',
  activitiesLoading: 'integration-activitiesLoading',
  activitiesError: 'integration-activitiesError',
  externalProjects: 'integration-externalProjects',
  externalProjectsLoading: 'integration-externalProjectsLoading',
  externalProjectsError: 'integration-externalProjectsError',
  allTags: 'integration-allTags',
  allProjects: 'integration-allProjects',
  fetchIntegrations: 'integration-fetchIntegrations',
} as const;

export function provideInstance(ctx: InstanceContext) {
  for (const [field, key] of Object.entries(keys)) provide(key, ctx[field as keyof InstanceContext]);
}

export function injectInstance(): InstanceContext {
  const out: Record<string, unknown> = {};
  for (const [field, key] of Object.entries(keys)) out[field] = inject(key);
  return out as unknown as InstanceContext;
}

export function errorText(e: unknown): string {
  return errorMessage(e) ?? (e instanceof Error ? e.message : String(e));
}
