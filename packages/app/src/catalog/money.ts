// Currencies and hourly rates as the catalog pages enter and show them.

export const CURRENCY_CHOICES = [
  { label: 'CZK (Kč)', value: 'CZK' },
  { label: 'USD ($)', value: 'USD' },
  { label: 'EUR (€)', value: 'EUR' },
];

export const DEFAULT_CURRENCY = 'CZK';

const SYMBOLS: Record<string, string> = { CZK: 'Kč', USD: '$', EUR: '€' };

/** "Kč", "$", "€"; any other code stands for itself. */
export function currencySymbol(currency: string): string {
  return SYMBOLS[currency] ?? currency;
}

/**
 * The typed amount in minor units (hundredths), or null when there is nothing to send: empty text,
 * text that is not a number, zero or a negative result. The product with 100 is rounded through
 * its decimal text first, so 12.345 (1234.4999… in binary) becomes 1235 as a person expects.
 */
export function amountToMinorUnits(text: string | number | null | undefined): number | null {
  const raw = typeof text === 'number' ? String(text) : (text ?? '').trim();
  if (raw === '') return null;
  const value = Number(raw);
  if (!Number.isFinite(value)) return null;
  const minor = Math.round(Number((value * 100).toPrecision(15)));
  return minor > 0 && Number.isSafeInteger(minor) ? minor : null;
}

/** Why a typed amount cannot be a rate (shown beside the field), or null when it can. */
export function amountProblem(text: string | number | null | undefined): string | null {
  const raw = typeof text === 'number' ? String(text) : (text ?? '').trim();
  if (raw === '') return 'Enter an hourly rate';
  const value = Number(raw);
  if (!Number.isFinite(value)) return 'Enter a number such as 12.50';
  if (value < 0) return 'A rate cannot be negative';
  if (value === 0) return 'A rate must be above zero';
  if (amountToMinorUnits(raw) !== null) return null;
  return value < 1 ? 'A rate must be at least 0.01' : 'This rate is too large';
}

/** "Kč123.45/hr" for 12345 in CZK. */
export function formatRate(rate: number, currency: string): string {
  return `${currencySymbol(currency)}${(rate / 100).toFixed(2)}/hr`;
}

/** Today's date of the UTC calendar as "YYYY-MM-DD": where a new rate form starts. */
export function todayUtc(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** "Mar 9, 2025" for "2025-03-09": the calendar date itself, never shifted by a time zone. */
export function formatRateDate(date: string, locale?: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return date;
  const local = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return local.toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
}
