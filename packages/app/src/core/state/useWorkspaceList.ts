import { readonly, ref, type Ref } from 'vue';
import { useApi } from '@/core/api/useApi';
import { useState } from '@/core/state/useState';
import { onWorkspaceSwitch } from '@/core/workspaces/useWorkspaces';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';

/**
 * A list that belongs to the active workspace, shared under one state key and loaded again on
 * every workspace switch. A failed load leaves an empty list; an answer for a workspace left
 * meanwhile is dropped so it never replaces the new workspace's list.
 */
export function useWorkspaceList<T>(key: string, path: string) {
  const list = useState<T[]>(key, () => []);
  // Each user of the list has its own flag: a reload elsewhere must not blank this page's rows.
  const loading = ref(false);
  const activeWorkspaceId = useActiveWorkspaceId();
  // The workspace the list was last loaded for (undefined: never), so a dialog opened right after
  // a reload can load what it lists without asking twice.
  const loadedFor = useState<string | null | undefined>(`${key}-loaded-for`, () => undefined);
  const { apiFetch } = useApi();

  async function fetch(): Promise<void> {
    loading.value = true;
    const askedFor = activeWorkspaceId.value;
    try {
      const answer = await apiFetch<unknown>(path);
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

/**
 * A workspace list of named records with their own address (`path/:id`): read one, create (the
 * list stays in name order), update in place and remove.
 */
export function useNamedWorkspaceList<T extends { id: string; name: string }, Fields>(key: string, path: string) {
  const { list, loading, fetch, ensure } = useWorkspaceList<T>(key, path);
  const { apiFetch } = useApi();
  const one = (id: string) => `${path}/${encodeURIComponent(id)}`;

  function fetchOne(id: string): Promise<T> {
    return apiFetch<T>(one(id));
  }

  async function create(fields: Fields): Promise<T> {
    const created = await apiFetch<T>(path, { method: 'POST', body: fields });
    list.value = [...list.value, created].sort(byName);
    return created;
  }

  async function update(id: string, fields: Fields): Promise<T> {
    const updated = await apiFetch<T>(one(id), { method: 'PUT', body: fields });
    const index = list.value.findIndex((r) => r.id === id);
    if (index >= 0) list.value = list.value.map((r, i) => (i === index ? updated : r));
    return updated;
  }

  async function remove(id: string): Promise<void> {
    await apiFetch(one(id), { method: 'DELETE' });
    list.value = list.value.filter((r) => r.id !== id);
  }

  return { list: readonly(list), loading, fetch, ensure, fetchOne, create, update, remove };
}
