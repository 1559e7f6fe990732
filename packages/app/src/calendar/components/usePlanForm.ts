import { reactive, ref } from 'vue';
import { useRouter } from 'vue-router';
import { errorMessage } from '@/core/service/useApi';
import { useTimer } from '@/tracking/useTimer';
import { useTimerFields } from '@/tracking/useTimerFields';
import { localInstant } from '../dates';
import { useScheduledEntries } from '../useScheduledEntries';
import type { ScheduledEntry } from '../types';

export interface PlanForm {
  description: string;
  projectId: string | null;
  startTime: string;
  endTime: string;
}

/** What both plan editors share: saving, deleting, and starting the timer from the form. */
export function usePlanForm(initial: PlanForm) {
  const form = reactive<PlanForm>({ ...initial });
  const saving = ref(false);
  const deleting = ref(false);
  const starting = ref(false);
  /** The service's sentence for a refused save; other failures stay silent. */
  const refusal = ref('');
  const store = useScheduledEntries();
  const timer = useTimer();
  const timerFields = useTimerFields();
  const router = useRouter();

  function reset(next: PlanForm) {
    Object.assign(form, next);
    refusal.value = '';
  }

  /** Saves on `date`; answers whether it saved. Empty times do nothing. */
  async function save(date: string, existing?: ScheduledEntry): Promise<boolean> {
    if (!date || !form.startTime || !form.endTime || saving.value) return false;
    const body = {
      description: form.description,
      projectId: form.projectId,
      startTime: localInstant(date, form.startTime),
      endTime: localInstant(date, form.endTime),
    };
    saving.value = true;
    refusal.value = '';
    try {
      if (existing) await store.update(existing.id, body);
      else await store.create(body);
      return true;
    } catch (error) {
      refusal.value = errorMessage(error) ?? 'Failed to save';
      return false;
    } finally {
      saving.value = false;
    }
  }

  async function remove(entry: ScheduledEntry): Promise<boolean> {
    deleting.value = true;
    refusal.value = '';
    try {
      await store.remove(entry.id);
      return true;
    } catch (error) {
      refusal.value = errorMessage(error) ?? 'Failed to delete';
      return false;
    } finally {
      deleting.value = false;
    }
  }

  /** Starts the timer with the form's description and project; answers whether it started. */
  async function startTimer(): Promise<boolean> {
    timerFields.description.value = form.description;
    timerFields.projectId.value = form.projectId;
    starting.value = true;
    refusal.value = '';
    try {
      await timer.start({
        description: form.description,
        ...(form.projectId ? { projectId: form.projectId } : {}),
      });
      return true;
    } catch (error) {
      refusal.value = errorMessage(error) ?? 'Failed to start timer';
      return false;
    } finally {
      starting.value = false;
    }
  }

  function goHome() {
    return router.push('/');
  }

  return { form, saving, deleting, starting, refusal, reset, save, remove, startTimer, goHome };
}
