import type { Schemas } from '@/core/service/client';

export type Capabilities = Schemas['Adapter']['capabilities'];

export type SettingsField = Schemas['SettingsField'];

export type Instance = Schemas['Instance'];

export type Integration = Schemas['Adapter'];

export interface ConnectionResult {
  ok: boolean;
  error?: string;
  instanceId?: string;
}

export type Activity = Schemas['TrackerActivity'];

export type TrackerProject = Schemas['TrackerProject'];

export type Issue = Schemas['TrackerIssue'];

export type LinkTarget = Issue;
export type LinkMode = 'issue' | 'project';

export interface EnabledInstance {
  instanceId: string;
  instanceName: string | null;
  adapterId: string;
  adapterName: string;
  capabilities: Capabilities;
}

/** Display name of an instance: its name when not empty, else the adapter's. */
export function displayName(instance: { name: string | null } | null | undefined, adapterName: string): string {
  return instance?.name ? instance.name : adapterName;
}

/** A tracker project as a link target. */
export function projectTarget(p: TrackerProject): LinkTarget {
  return {
    id: p.id,
    key: p.identifier || p.id,
    title: p.name,
    url: p.url || '',
    projectName: p.name,
    projectId: p.id,
  };
}

/** Every enabled instance of every adapter that links issues, in list order. */
export function enabledWithIssueSearchOf(list: readonly Integration[]): EnabledInstance[] {
  const out: EnabledInstance[] = [];
  for (const adapter of list) {
    if (!adapter.capabilities.canLinkIssues) continue;
    for (const instance of adapter.instances)
      if (instance.enabled)
        out.push({
          instanceId: instance.instanceId,
          instanceName: instance.name,
          adapterId: adapter.id,
          adapterName: adapter.name,
          capabilities: adapter.capabilities,
        });
  }
  return out;
}

/** A mapping table with one key set, or removed when the value is empty. */
export function withMapping(table: Record<string, string>, key: string, value: string | null | undefined) {
  const next = { ...table };
  if (value) next[key] = value;
  else delete next[key];
  return next;
}

/** Why a member or viewer sees connections and mappings without the controls that change them. */
export const MANAGED_BY_EDITORS =
  'Only owners and admins of this workspace can connect integrations and change their settings and mappings.';
