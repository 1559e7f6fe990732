import { readonly, ref } from 'vue';
import { useApi } from '@/core/api/useApi';
import { useState } from '@/core/state/useState';
import { onWorkspaceSwitch } from '@/core/workspaces/useWorkspaces';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';

export interface Tag {
  id: string;
  workspaceId: string;
  name: string;
  color: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface TagFields {
  name?: string;
  color?: string | null;
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

export function useTags() {
  const tags = useState<Tag[]>('tags', () => []);
  // Each user of the list has its own flag: a reload elsewhere must not blank this page's rows.
  const loading = ref(false);
  const { apiFetch } = useApi();
  const activeWorkspaceId = useActiveWorkspaceId();

  async function fetch(): Promise<void> {
    loading.value = true;
    // An answer for a workspace left meanwhile must not replace the new one's list.
    const askedFor = activeWorkspaceId.value;
    try {
      const answer = await apiFetch<unknown>('/api/tags');
      if (activeWorkspaceId.value !== askedFor) return;
      tags.value = Array.isArray(answer) ? (answer as Tag[]) : [];
    } catch {
      if (activeWorkspaceId.value === askedFor) tags.value = [];
    } finally {
      loading.value = false;
    }
  }

  function fetchOne(id: string): Promise<Tag> {
    return apiFetch<Tag>(`/api/tags/${encodeURIComponent(id)}`);
  }

  async function create(fields: TagFields): Promise<Tag> {
    const created = await apiFetch<Tag>('/api/tags', { method: 'POST', body: fields });
    tags.value = [...tags.value, created].sort(byName);
    return created;
  }

  async function update(id: string, fields: TagFields): Promise<Tag> {
    const updated = await apiFetch<Tag>(`/api/tags/${encodeURIComponent(id)}`, { method: 'PUT', body: fields });
    const index = tags.value.findIndex((t) => t.id === id);
    if (index >= 0) tags.value = tags.value.map((t, i) => (i === index ? updated : t));
    return updated;
  }

  async function remove(id: string): Promise<void> {
    await apiFetch(`/api/tags/${encodeURIComponent(id)}`, { method: 'DELETE' });
    tags.value = tags.value.filter((t) => t.id !== id);
  }

  onWorkspaceSwitch('tags', fetch);

  return { tags: readonly(tags), loading: readonly(loading), fetch, fetchOne, create, update, remove };
}
