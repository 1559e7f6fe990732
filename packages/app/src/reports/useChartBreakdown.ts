import { computed, ref, type Ref } from 'vue';
import type { DayProjectRow, DayTagRow } from './types';
import {
  axisScale,
  dailyBars,
  itemOrderOf,
  normaliseProjectRows,
  normaliseTagRows,
  type Bar,
  type BreakdownRow,
  type ChartGeometry,
  type DayBarInput,
} from './chart';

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

export interface DailyChartInput {
  geometry: ChartGeometry;
  /** Every day the chart has a slot for, with its seconds and texts. */
  days: () => readonly DayBarInput[];
  /** Billable seconds per day key. */
  billable: () => ReadonlyMap<string, number>;
  barWidth: (bars: number) => number;
  byDayByProject: Ref<readonly DayProjectRow[]>;
  byDayByTag: Ref<readonly DayTagRow[]>;
}

/** A daily chart's bars, scale and breakdown switch, from its days. */
export function useDailyChart(input: DailyChartInput) {
  const { mode, showSwitch, active, itemOrder } = useChartBreakdown(input.byDayByProject, input.byDayByTag);
  const scale = computed(() => axisScale(Math.max(0, ...input.days().map((d) => d.value))));
  const barWidth = computed(() => input.barWidth(Math.max(1, input.days().length)));
  const bars = computed<Bar[]>(() =>
    dailyBars(input.geometry, input.days(), {
      maxValue: scale.value.maxValue,
      barWidth: barWidth.value,
      billable: input.billable(),
      breakdown: active.value,
      itemOrder: itemOrder.value,
      accent: 'var(--ui-primary)',
    }),
  );
  return { mode, showSwitch, scale, barWidth, bars };
}
