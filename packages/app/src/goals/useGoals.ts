import { readonly } from 'vue';
import { useApi } from '@/core/api/useApi';
import { useState } from '@/core/state/useState';
import { billableGoal, plainGoal, replaceGoal } from './figures';
import type { Goal, GoalSaveBody } from './types';

/** The signed-in person's goals in the active workspace. */
export function useGoals() {
  const { apiFetch } = useApi();
  const goals = useState<Goal[]>('goals', () => []);
  const loading = useState<boolean>('goals-loading', () => false);

  async function fetch(): Promise<void> {
    loading.value = true;
    try {
      const answer = await apiFetch<unknown>('/api/goals');
      goals.value = Array.isArray(answer) ? (answer as Goal[]) : [];
    } catch {
      goals.value = [];
    } finally {
      loading.value = false;
    }
  }

  async function save(body: GoalSaveBody): Promise<Goal> {
    const saved = await apiFetch<Goal>('/api/goals', { method: 'POST', body });
    goals.value = replaceGoal(goals.value, saved);
    return saved;
  }

  async function remove(id: string): Promise<void> {
    await apiFetch(`/api/goals/${encodeURIComponent(id)}`, { method: 'DELETE' });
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
