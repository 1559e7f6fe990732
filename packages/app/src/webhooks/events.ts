import type { WebhookEvent } from './api';

/** The events a hook may listen to, grouped as the dialog shows them. */
export const EVENT_GROUPS: { label: string; events: { value: WebhookEvent; label: string }[] }[] = [
  {
    label: 'Time entries',
    events: [
      { value: 'time_entry.created', label: 'Created' },
      { value: 'time_entry.updated', label: 'Updated' },
      { value: 'time_entry.deleted', label: 'Deleted' },
    ],
  },
  {
    label: 'Timer',
    events: [
      { value: 'timer.started', label: 'Started' },
      { value: 'timer.stopped', label: 'Stopped' },
    ],
  },
  {
    label: 'Projects',
    events: [
      { value: 'project.created', label: 'Created' },
      { value: 'project.updated', label: 'Updated' },
      { value: 'project.deleted', label: 'Deleted' },
    ],
  },
  {
    label: 'Clients',
    events: [
      { value: 'client.created', label: 'Created' },
      { value: 'client.updated', label: 'Updated' },
      { value: 'client.deleted', label: 'Deleted' },
    ],
  },
  { label: 'Invoices', events: [{ value: 'invoice.issued', label: 'Issued' }] },
  {
    label: 'Approvals',
    events: [
      { value: 'approval.submitted', label: 'Submitted' },
      { value: 'approval.approved', label: 'Approved' },
      { value: 'approval.rejected', label: 'Rejected' },
    ],
  },
  { label: 'Budgets', events: [{ value: 'budget.threshold_reached', label: 'Threshold reached' }] },
];

/** One line about a delivery's outcome: the receiver's status, or why there was none. */
export function outcomeText(d: { statusCode: number | null; error: string | null; durationMs: number }): string {
  const took = d.durationMs < 1000 ? `${d.durationMs} ms` : `${(d.durationMs / 1000).toFixed(1)} s`;
  if (d.statusCode === null) return `${d.error ?? 'No answer'} (${took})`;
  return `Status ${d.statusCode} in ${took}`;
}

export function succeeded(d: { statusCode: number | null }): boolean {
  return d.statusCode !== null && d.statusCode >= 200 && d.statusCode < 300;
}
