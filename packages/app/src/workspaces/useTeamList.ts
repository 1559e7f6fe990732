import { ref, shallowRef, watch } from 'vue';
import { useNotify } from '@/core/useNotify';
import { useWorkspaces } from '@/core/workspaces/useWorkspaces';

/**
 * A list of the active workspace's people (its members, its invitations) while a settings tab
 * shows it: loaded when the workspace changes, shown empty when it cannot be read, and read again
 * after each change made through `change`. Unlike the window-wide lists of projects and tags, it
 * is not kept once the tab closes, so a later workspace switch does not read it again.
 */
export function useTeamList<T>(fetch: (workspaceId: string) => Promise<T[]>) {
  const { activeWorkspace } = useWorkspaces();
  const notify = useNotify();
  const items = shallowRef<T[]>([]);
  const loading = ref(false);

  async function load(id: string) {
    let answer: T[] = [];
    try {
      answer = await fetch(id);
    } catch {
      // Shown as an empty list.
    }
    // The answer of a workspace left meanwhile must not fill the new one's list.
    if (activeWorkspace.value?.id === id) items.value = answer;
  }

  watch(
    () => activeWorkspace.value?.id,
    async (id) => {
      if (!id) return;
      loading.value = true;
      await load(id);
      loading.value = false;
    },
    { immediate: true },
  );

  async function reload() {
    const id = activeWorkspace.value?.id;
    if (id) await load(id);
  }

  /** Runs one change of the list, says how it went and reads the list again after it. */
  async function change(run: (workspaceId: string) => Promise<unknown>, done: string, failed: string) {
    const id = activeWorkspace.value?.id;
    if (!id) return;
    try {
      await run(id);
      notify.success(done);
      await load(id);
    } catch (error) {
      notify.failed(failed, error);
    }
  }

  return { items, loading, reload, change };
}
