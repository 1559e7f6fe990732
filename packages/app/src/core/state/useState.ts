import { ref, type Ref } from 'vue';

// App-wide keyed state: one value per key for the whole window, created on first use and shared
// by every page and component. Each window runs its own JavaScript realm, so a module-level map
// gives exactly "one per window".
//
// Almost everything kept here belongs to the person signed in (their workspaces, projects, timer,
// flags…). `endSession()` puts every such value back to its initial value in place, so components
// that already hold the ref see the reset; values that describe the window rather than the person
// are created with `{ window: true }` and survive it.

interface Slot {
  value: Ref<unknown>;
  init: () => unknown;
  window: boolean;
}

export interface StateOptions {
  /** The value belongs to the window, not to the person signed in: a sign-out keeps it. */
  window?: boolean;
}

const slots = new Map<string, Slot>();
const sessionHooks = new Set<() => void>();

export function useState<T>(key: string, init: () => T, options: StateOptions = {}): Ref<T> {
  let slot = slots.get(key);
  if (!slot) {
    slot = { value: ref(init()) as Ref<unknown>, init, window: options.window ?? false };
    slots.set(key, slot);
  }
  return slot.value as Ref<T>;
}

/**
 * Registers what a module keeps outside `useState` for the person signed in (caches, clocks,
 * pending work); it runs at every `endSession()`, before the keyed values are reset.
 */
export function onSessionEnd(hook: () => void): void {
  sessionHooks.add(hook);
}

/** Forgets everything of the person signed in: a sign-out, or a sign-in that replaces them. */
export function endSession(): void {
  for (const hook of sessionHooks) hook();
  for (const slot of slots.values()) if (!slot.window) slot.value.value = slot.init();
}

/** Forgets every value; the next `useState` of a key starts again from its initial value. */
export function clearState(): void {
  slots.clear();
}
