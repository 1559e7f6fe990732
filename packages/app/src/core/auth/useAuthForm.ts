import { ref } from 'vue';
import type { FieldErrors } from '@/core/forms/rules';
import { useValidatedForm } from '@/core/forms/useValidatedForm';

/**
 * The submit of a sign-in page: checks the fields, runs `send` once at a time and keeps the
 * button busy meanwhile. `send` says itself what a failure tells the person.
 */
export function useAuthForm<S, F extends string>(
  state: S,
  validate: (state: S) => FieldErrors<F>,
  send: () => Promise<void>,
) {
  const { errors, check } = useValidatedForm(state, validate);
  const busy = ref(false);

  async function onSubmit(event: Event) {
    if (!check(event) || busy.value) return;
    busy.value = true;
    try {
      await send();
    } finally {
      busy.value = false;
    }
  }

  return { errors, busy, onSubmit };
}
