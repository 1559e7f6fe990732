import { computed, nextTick, ref, type ComputedRef } from 'vue';
import type { FieldErrors } from './rules';

/**
 * Forms check their fields when submitted; once a submit has shown messages they follow the
 * typing, so a message goes away as soon as its field is fixed.
 */
export function useValidatedForm<S, F extends string>(state: S, validate: (state: S) => FieldErrors<F>) {
  const attempted = ref(false);
  const errors: ComputedRef<FieldErrors<F>> = computed(() => (attempted.value ? validate(state) : {}));

  /**
   * Marks the form as submitted; true when every field is fine. Given the submit event, it moves
   * the focus to the first field with a message, so keyboard and screen-reader users land on it.
   */
  function check(event?: Event): boolean {
    attempted.value = true;
    const valid = Object.keys(validate(state)).length === 0;
    const form = event?.currentTarget;
    if (!valid && form instanceof HTMLElement) {
      void nextTick(() => form.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus());
    }
    return valid;
  }

  function reset(): void {
    attempted.value = false;
  }

  return { errors, check, reset };
}
