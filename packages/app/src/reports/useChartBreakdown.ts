import { computed, ref, type Ref } from 'vue';
import type { DayProjectRow, DayTagRow } from './types';
import { itemOrderOf, normaliseProjectRows, normaliseTagRows, type BreakdownRow } from './chart';

export type BreakdownMode = 'project' | 'tag';

/** The Project/Tag switch of a chart and the breakdown it selects. */
export function useChartBreakdown(
  byDayByProject: Ref<readonly DayProjectRow[]>,
  byDayByTag: Ref<readonly DayTagRow[]>,
) {
  const mode = ref<BreakdownMode>('project');
  const showSwitch = computed(() => byDayByProject.value.length > 0 && byDayByTag.value.length > 0);
  const active = computed<BreakdownRow[] | null>(() => {
    if (mode.value === 'tag' && byDayByTag.value.length > 0) return normaliseTagRows(byDayByTag.value);
    return byDayByProject.value.length > 0 ? normaliseProjectRows(byDayByProject.value) : null;
  });
  const itemOrder = computed(() => (active.value ? itemOrderOf(active.value) : []));
  return { mode, showSwitch, active, itemOrder };
}
