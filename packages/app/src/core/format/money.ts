// Money travels as integer minor units (hundredths) with an ISO 4217 code.

/** The locale follows the currency, not the machine, so amounts look the same for everybody. */
export function currencyLocale(currency: string): string {
  if (currency === 'CZK') return 'cs-CZ';
  if (currency === 'EUR') return 'de-DE';
  return 'en-US';
}

/** "1 234,5 Kč", "12 €", "$2.5": no trailing zeros, at most two decimals. */
export function formatCurrency(minorUnits: number, currency = 'CZK'): string {
  const amount = (Number.isFinite(minorUnits) ? minorUnits : 0) / 100;
  try {
    return new Intl.NumberFormat(currencyLocale(currency), {
      style: 'currency',
      currency,
      minimumFractionDigits: 0,
      maximumFractionDigits: 2,
    }).format(amount);
  } catch {
    // A code the platform does not accept still shows the amount with the code beside it.
    return `${new Intl.NumberFormat('en-US', { maximumFractionDigits: 2 }).format(amount)} ${currency}`;
  }
}

export interface CurrencyTotal {
  total: number;
  currency: string;
}

/** Totals in several currencies as one text: "12 € + $30"; nothing above zero is "0 Kč". */
export function formatCurrencyTotals(totals: readonly CurrencyTotal[] | null | undefined): string {
  const kept = (totals ?? []).filter((t) => t.total > 0);
  if (kept.length === 0) return formatCurrency(0, 'CZK');
  return kept.map((t) => formatCurrency(t.total, t.currency)).join(' + ');
}
