import type { CurrencyTotal } from '@/core/format';
import type { Schemas } from '@/core/service/client';
import type { DayProjectRow, DayTagRow, Seconds } from '@/reports/types';

export type Goal = Schemas['Goal'];
export type GoalType = Goal['type'];
export type GoalWithProgress = Schemas['GoalProgress'];

export interface StreakRecord {
  streak: number;
  longestStreak: number;
  isNewPersonalBest: boolean;
}

export interface GoalSaveBody {
  type: GoalType;
  targetSeconds: number;
  billable?: true;
  projectId?: string | null;
  tagId?: string | null;
}

export interface ProjectHours {
  projectId: string | null;
  projectName: string | null;
  projectColor: string | null;
  total: Seconds;
}

export interface DashboardSummary extends StreakRecord {
  hoursToday: Seconds;
  hoursWeek: Seconds;
  hoursMonth: Seconds;
  billableToday: Seconds;
  billableWeek: Seconds;
  billableMonth: Seconds;
  earningsMonth: CurrencyTotal[];
  dailyHours: { date: string; total: Seconds }[];
  billableDailyHours: { date: string; total: Seconds }[];
  byDayByProject: DayProjectRow[];
  byDayByTag: DayTagRow[];
  projectHours: ProjectHours[];
  goals: GoalWithProgress[];
}

export function emptySummary(): DashboardSummary {
  return {
    hoursToday: 0,
    hoursWeek: 0,
    hoursMonth: 0,
    billableToday: 0,
    billableWeek: 0,
    billableMonth: 0,
    earningsMonth: [],
    dailyHours: [],
    billableDailyHours: [],
    byDayByProject: [],
    byDayByTag: [],
    projectHours: [],
    streak: 0,
    longestStreak: 0,
    isNewPersonalBest: false,
    goals: [],
  };
}
