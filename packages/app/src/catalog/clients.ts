import { formatCurrencyTotals, formatHms, type CurrencyTotal } from '@/core/format';
import type { Figure } from './stats';

/** The fields of a client as its dialog edits them: every text as typed, empty for none. */
export interface ClientForm {
  name: string;
  email: string;
  address: string;
  country: string;
  vatId: string;
  currency: string;
}

export interface ClientFields {
  name?: string;
  email?: string | null;
  address?: string | null;
  country?: string | null;
  vatId?: string | null;
  currency?: string;
  archived?: boolean;
}

/** What the service keeps of a form: blank texts are cleared, the country in capitals. */
export function clientFields(form: ClientForm): ClientFields {
  const text = (value: string) => (value.trim() === '' ? null : value.trim());
  return {
    name: form.name.trim(),
    email: text(form.email),
    address: form.address.trim() === '' ? null : form.address,
    country: text(form.country)?.toUpperCase() ?? null,
    vatId: text(form.vatId),
    currency: form.currency,
  };
}

/** The month figures of a client row: hours always, earnings once anything was earned. */
export function clientFigures(client: { monthDuration: number; monthEarnings: readonly CurrencyTotal[] }): Figure[] {
  const earned = client.monthEarnings.some((e) => e.total > 0);
  return [
    {
      key: 'month',
      value: client.monthDuration ? formatHms(client.monthDuration) : '—',
      caption: 'this month',
      empty: !client.monthDuration,
    },
    {
      key: 'earned',
      value: earned ? formatCurrencyTotals(client.monthEarnings) : '—',
      caption: 'earned this month',
      empty: !earned,
    },
  ];
}

/** Whether a delete was refused because projects still name the client (409). */
export function refusedForProjects(error: unknown): boolean {
  const e = error as { statusCode?: unknown; status?: unknown } | null;
  return (e?.statusCode ?? e?.status) === 409;
}

/** "Project (Client)" as pickers and reports show a project whose client is known. */
export function withClient(projectName: string, clientName: string | null | undefined): string {
  return clientName ? `${projectName} · ${clientName}` : projectName;
}
