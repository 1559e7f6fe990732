import { formatCurrency } from '@/core/format';

export interface Budget {
  kind: 'hours' | 'money';
  /** Seconds for hours, minor units of the project's currency for money. */
  amount: number;
  period: 'total' | 'month';
  alertAt: readonly number[];
  hardLimit: boolean;
}

export interface BudgetUsage {
  used: number;
  limit: number;
  percent: number;
  remaining: number;
  period: 'total' | 'month';
  periodStart: string | null;
}

export type BudgetTone = 'fine' | 'near' | 'over';

/** What a budget bar shows: the figures as words, how full it is, and its warning level. */
export interface BudgetBar {
  /** "12h 30m of 40h", "€1,250 of €4,000" */
  usedText: string;
  /** "7h 30m left this month", "2h over" */
  leftText: string;
  /** Width of the bar, 0–100. */
  fill: number;
  percent: number;
  tone: BudgetTone;
  /** Said beside the colour: "Nearly used", "Used up". */
  toneText: string;
}

/** Amber from 80 %, red from 100 %. */
export function budgetTone(percent: number): BudgetTone {
  if (percent >= 100) return 'over';
  if (percent >= 80) return 'near';
  return 'fine';
}

/** Budgets are planned in hours and minutes: "40h", "12h 30m", "45m" (seconds left out). */
function hoursText(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  if (h && m) return `${h}h ${m}m`;
  return h ? `${h}h` : `${m}m`;
}

function amountText(kind: Budget['kind'], amount: number, currency: string): string {
  return kind === 'hours' ? hoursText(amount) : formatCurrency(amount, currency);
}

export function budgetBar(budget: Pick<Budget, 'kind'>, usage: BudgetUsage, currency: string): BudgetBar {
  const text = (n: number) => amountText(budget.kind, n, currency);
  const when = usage.period === 'month' ? ' this month' : '';
  const tone = budgetTone(usage.percent);
  let leftText: string;
  if (usage.remaining > 0) leftText = `${text(usage.remaining)} left${when}`;
  else if (usage.remaining === 0) leftText = `Nothing left${when}`;
  else leftText = `${text(-usage.remaining)} over${when}`;
  return {
    usedText: `${text(usage.used)} of ${text(usage.limit)}`,
    leftText,
    fill: Math.min(100, Math.max(0, usage.percent)),
    percent: usage.percent,
    tone,
    toneText: tone === 'over' ? 'Used up' : tone === 'near' ? 'Nearly used' : '',
  };
}

/** "40h" ↔ seconds and "4000" ↔ minor units, for the budget form's one amount field. */
export function budgetAmountToField(kind: Budget['kind'], amount: number): string {
  return kind === 'hours' ? String(Math.round((amount / 3600) * 100) / 100) : String(amount / 100);
}

/** The amount typed in the form (hours, or money in major units), or null when it is no amount. */
export function budgetAmountFromField(kind: Budget['kind'], text: string): number | null {
  const cleaned = text.trim().replace(',', '.');
  if (!/^\d+(\.\d+)?$/.test(cleaned)) return null;
  const value = Number(cleaned);
  const amount = kind === 'hours' ? Math.round(value * 3600) : Math.round(value * 100);
  return amount > 0 ? amount : null;
}

/** "50, 80, 100" ↔ [50, 80, 100]; null when a part is no whole percentage from 1 to 1000. */
export function alertsFromField(text: string): number[] | null {
  const parts = text
    .split(/[,\s]+/)
    .map((p) => p.replace('%', ''))
    .filter((p) => p !== '');
  const values = parts.map((p) => (/^\d+$/.test(p) ? Number(p) : NaN));
  if (values.some((v) => !Number.isInteger(v) || v < 1 || v > 1000) || values.length > 10) return null;
  return [...new Set(values)].sort((a, b) => a - b);
}
