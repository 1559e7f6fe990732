import { readonly, ref, type Ref } from 'vue';
import { useState } from '@/core/state/useState';
import { onWorkspaceSwitch } from '@/core/workspaces/useWorkspaces';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';

/**
 * A list that belongs to the active workspace, shared under one state key and loaded again on
 * every workspace switch. A failed load leaves an empty list; an answer for a workspace left
 * meanwhile is dropped so it never replaces the new workspace's list.
 */
export function useWorkspaceList<T>(key: string, load: () => Promise<unknown>) {
  const list = useState<T[]>(key, () => []);
  // Each user of the list has its own flag: a reload elsewhere must not blank this page's rows.
  const loading = ref(false);
  const activeWorkspaceId = useActiveWorkspaceId();
  // The workspace the list was last loaded for (undefined: never), so a dialog opened right after
  // a reload can load what it lists without asking twice.
  const loadedFor = useState<string | null | undefined>(`${key}-loaded-for`, () => undefined);

  async function fetch(): Promise<void> {
    loading.value = true;
    const askedFor = activeWorkspaceId.value;
    try {
      const answer = await load();
      if (activeWorkspaceId.value !== askedFor) return;
      list.value = Array.isArray(answer) ? (answer as T[]) : [];
      loadedFor.value = askedFor;
    } catch {
      if (activeWorkspaceId.value === askedFor) list.value = [];
    } finally {
      loading.value = false;
    }
  }

  /** Loads the list unless it is already loaded for the active workspace. */
  function ensure(): Promise<void> {
    return loadedFor.value === activeWorkspaceId.value ? Promise.resolve() : fetch();
  }

  onWorkspaceSwitch(key, fetch);

  return { list: list as Ref<T[]>, loading: readonly(loading), fetch, ensure };
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

/** The calls of a resource of named records in the active workspace. */
export interface NamedRecordsClient<T, Fields> {
  list(): Promise<unknown>;
  get(id: string): Promise<T>;
  create(fields: Fields): Promise<T>;
  update(id: string, fields: Fields): Promise<T>;
  remove(id: string): Promise<unknown>;
}

/**
 * A workspace list of named records: read one, create (the list stays in name order), update in
 * place and remove.
 */
export function useNamedWorkspaceList<T extends { id: string; name: string }, Fields>(
  key: string,
  client: NamedRecordsClient<T, Fields>,
) {
  const { list, loading, fetch, ensure } = useWorkspaceList<T>(key, client.list);

  function fetchOne(id: string): Promise<T> {
    return client.get(id);
  }

  async function create(fields: Fields): Promise<T> {
    const created = await client.create(fields);
    list.value = [...list.value, created].sort(byName);
    return created;
  }

  async function update(id: string, fields: Fields): Promise<T> {
    const updated = await client.update(id, fields);
    const index = list.value.findIndex((r) => r.id === id);
    if (index >= 0) list.value = list.value.map((r, i) => (i === index ? updated : r));
    return updated;
  }

  async function remove(id: string): Promise<void> {
    await client.remove(id);
    list.value = list.value.filter((r) => r.id !== id);
  }

  return { list: readonly(list), loading, fetch, ensure, fetchOne, create, update, remove };
}
