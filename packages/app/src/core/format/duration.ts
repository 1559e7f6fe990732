// Durations are whole seconds everywhere; these texts are also written into editable fields and
// read back by the parsers, so their exact form matters.

function wholeSeconds(seconds: number): number {
  return Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
}

/** Compact duration: "1h 5m", "45s", "1h 0m", "1h 5s"; nothing at all is "0m". */
export function formatHms(seconds: number): string {
  const total = wholeSeconds(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const parts: string[] = [];
  if (h > 0) parts.push(`${h}h`);
  if (m > 0 || (h > 0 && s === 0)) parts.push(`${m}m`);
  if (s > 0) parts.push(`${s}s`);
  return parts.length ? parts.join(' ') : '0m';
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "HH:MM:SS" with at least two digits each; hours are not capped ("100:00:00"). */
export function formatDuration(seconds: number): string {
  const total = wholeSeconds(seconds);
  return `${pad2(Math.floor(total / 3600))}:${pad2(Math.floor((total % 3600) / 60))}:${pad2(total % 60)}`;
}

/** "2h 30m billable" for billable time above zero, otherwise undefined. */
export function formatBillableDuration(seconds: number): string | undefined {
  return seconds > 0 ? `${formatHms(seconds)} billable` : undefined;
}
