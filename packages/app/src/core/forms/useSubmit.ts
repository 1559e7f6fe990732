import { readonly, ref } from 'vue';

/**
 * A create or submit action that runs once at a time. `busy` is true while its request runs (the
 * button shows it and is disabled); a second press meanwhile (a double click, Enter on top of a
 * click) is ignored rather than sent again. `run` answers false when it was ignored.
 */
export function useSubmit<A extends unknown[]>(action: (...args: A) => Promise<unknown>) {
  const busy = ref(false);

  async function run(...args: A): Promise<boolean> {
    if (busy.value) return false;
    busy.value = true;
    try {
      await action(...args);
      return true;
    } finally {
      busy.value = false;
    }
  }

  return { busy: readonly(busy), run };
}
