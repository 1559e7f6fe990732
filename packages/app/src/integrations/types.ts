export interface Capabilities {
  canLinkIssues: boolean;
  canLinkProjects: boolean;
  canPushTime: boolean;
  canImportProjects: boolean;
  canMultipleInstances: boolean;
}

export interface SettingsField {
  key: string;
  label: string;
  type: string;
  placeholder?: string;
  hint?: string;
  required?: boolean;
}

export interface Instance {
  instanceId: string;
  name: string | null;
  enabled: boolean;
  settings: Record<string, string>;
  tagMappings: Record<string, string>;
  projectMappings: Record<string, string>;
}

export interface Integration {
  id: string;
  name: string;
  capabilities: Capabilities;
  settingsFields: SettingsField[];
  instances: Instance[];
}

export interface ConnectionResult {
  ok: boolean;
  error?: string;
  instanceId?: string;
}

export interface Activity {
  id: number;
  name: string;
}

export interface TrackerProject {
  id: string;
  name: string;
  identifier?: string;
  url?: string;
}

export interface Issue {
  id: string;
  key: string;
  title: string;
  url: string;
  projectName?: string;
  projectId?: string;
}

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
