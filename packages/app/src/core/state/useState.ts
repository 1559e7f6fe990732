import { ref, type Ref } from 'vue';

// App-wide keyed state: one value per key for the whole window, created on first use and shared
// by every page and component. Each window runs its own JavaScript realm, so a module-level map
// gives exactly "one per window".
const values = new Map<string, Ref<unknown>>();

export function useState<T>(key: string, init: () => T): Ref<T> {
  let value = values.get(key) as Ref<T> | undefined;
  if (!value) {
    value = ref(init()) as Ref<T>;
    values.set(key, value as Ref<unknown>);
  }
  return value;
}

/** Forgets every value; the next `useState` of a key starts again from its initial value. */
export function clearState(): void {
  values.clear();
}
