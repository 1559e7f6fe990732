import { readonly } from 'vue';
import { goalsApi } from './api';
import { useState } from '@/core/state/useState';
import { billableGoal, plainGoal, replaceGoal } from './figures';
import type { Goal, GoalSaveBody } from './types';

/** The signed-in person's goals in the active workspace. */
export function useGoals() {
  const goals = useState<Goal[]>('goals', () => []);
  const loading = useState<boolean>('goals-loading', () => false);

  async function fetch(): Promise<void> {
    loading.value = true;
    try {
      const answer: unknown = await goalsApi.list();
      goals.value = Array.isArray(answer) ? (answer as Goal[]) : [];
    } catch {
      goals.value = [];
    } finally {
      loading.value = false;
    }
  }

  async function save(body: GoalSaveBody): Promise<Goal> {
    const saved: Goal = await goalsApi.save(body);
    goals.value = replaceGoal(goals.value, saved);
    return saved;
  }

  async function remove(id: string): Promise<void> {
    await goalsApi.remove(id);
    goals.value = goals.value.filter((g) => g.id !== id);
  }

  return {
    goals: readonly(goals),
    loading: readonly(loading),
    plainDaily: () => plainGoal(goals.value, 'daily'),
    plainWeekly: () => plainGoal(goals.value, 'weekly'),
    billableDaily: () => billableGoal(goals.value, 'daily'),
    billableWeekly: () => billableGoal(goals.value, 'weekly'),
    fetch,
    save,
    remove,
  };
}
