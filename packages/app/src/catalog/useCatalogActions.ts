import { computed, onMounted, readonly, ref, shallowRef, watch, type Ref } from 'vue';
import { useRoute, useRouter } from 'vue-router';
import { useNotify } from '@/core/useNotify';
import { useSubmit } from '@/core/forms/useSubmit';
import { useWorkspaces } from '@/core/workspaces/useWorkspaces';
import { asStatsMap } from './stats';

// What the project pages and the tag pages do the same way.

/**
 * One request at a time, with a toast for either outcome. `run` answers whether the task
 * succeeded; while one runs, `busy` is true and further calls are refused.
 */
export function useToastedAction() {
  const notify = useNotify();
  const submit = useSubmit(async (task: () => Promise<void>, done: string, failed: string) => {
    try {
      await task();
    } catch (error) {
      notify.failed(failed, error);
      throw new Error(failed);
    }
    notify.success(done);
  });

  async function run(task: () => Promise<void>, done: string, failed: string): Promise<boolean> {
    return submit.run(task, done, failed).catch(() => false);
  }

  return { busy: submit.busy, run };
}

/**
 * The record named by the route's `id`: `loading` until the first answer, `notFound` when the
 * service refused it. A change of id starts over; an answer for an id no longer shown is dropped.
 */
export function useRecordById<T>(fetchOne: (id: string) => Promise<T>) {
  const route = useRoute();
  const id = computed(() => String(route.params.id ?? ''));
  const record = shallowRef<T | null>(null);
  const loading = ref(true);
  const notFound = ref(false);

  async function load() {
    const wanted = id.value;
    try {
      const loaded = await fetchOne(wanted);
      if (wanted !== id.value) return;
      record.value = loaded;
      notFound.value = false;
    } catch {
      if (wanted !== id.value) return;
      record.value = null;
      notFound.value = true;
    } finally {
      if (wanted === id.value) loading.value = false;
    }
  }

  watch(
    id,
    () => {
      record.value = null;
      notFound.value = false;
      loading.value = true;
      void load();
    },
    { immediate: true },
  );

  return { id, record: readonly(record) as Readonly<Ref<T | null>>, loading, notFound, load };
}

/**
 * A list page's figures per record from `load`, loaded once the list (`fetchList`) is in and again
 * on a workspace switch (which reloads the shared list): the figures must follow it.
 */
export function useListStats<S>(load: () => Promise<unknown>, fetchList: () => Promise<void>) {
  const stats = shallowRef<Record<string, S>>({});

  async function loadStats() {
    try {
      stats.value = asStatsMap<S>(await load());
    } catch {
      stats.value = {};
    }
  }

  onMounted(async () => {
    await fetchList();
    void loadStats();
  });
  watch(useWorkspaces().activeWorkspaceId, () => void loadStats());

  return stats;
}

/** A list page's delete: ask about one record, then remove it on confirmation. */
export function useListDelete<T extends { id: string }>(remove: (id: string) => Promise<void>, deleted: string) {
  const { busy: removing, run } = useToastedAction();
  const deleting = ref<T | null>(null) as Ref<T | null>;
  const deleteOpen = ref(false);

  function askDelete(record: T) {
    deleting.value = record;
    deleteOpen.value = true;
  }

  async function confirmDelete() {
    const record = deleting.value;
    if (!record) return;
    await run(
      async () => {
        await remove(record.id);
        deleteOpen.value = false;
      },
      deleted,
      'Failed to delete',
    );
  }

  return { deleting, deleteOpen, removing, askDelete, confirmDelete };
}

/**
 * A settings tab's delete of the record it shows: on confirmation the record is removed, the
 * dialog closes and the page goes back to the list at `listPath`.
 */
export function useDeleteAndLeave(
  record: Readonly<Ref<{ id: string } | null>>,
  remove: (id: string) => Promise<void>,
  listPath: string,
  texts: { done: string; failed: string },
) {
  const router = useRouter();
  const { busy: removing, run } = useToastedAction();
  const deleteOpen = ref(false);

  async function confirmDelete() {
    const current = record.value;
    if (!current) return;
    const removed = await run(
      async () => {
        await remove(current.id);
        deleteOpen.value = false;
      },
      texts.done,
      texts.failed,
    );
    if (removed) await router.push(listPath);
  }

  return { deleteOpen, removing, confirmDelete };
}
