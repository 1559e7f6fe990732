import { ref, type Ref } from 'vue';

// One media query for the whole list: every row asks whether the window is wide, and a listener
// per row would cost more than the row itself.
let wide: Ref<boolean> | null = null;

/** True while the window is at least 1024 pixels wide. */
export function useWideWindow(): Readonly<Ref<boolean>> {
  if (!wide) {
    const query = typeof window === 'undefined' ? null : window.matchMedia('(min-width: 1024px)');
    wide = ref(query?.matches ?? true);
    query?.addEventListener('change', (event) => {
      wide!.value = event.matches;
    });
  }
  return wide;
}
