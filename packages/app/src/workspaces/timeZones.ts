/**
 * The zones the browser knows, for choosing a workspace's zone. "UTC" is always offered, and so
 * is the current value even where this browser's list lacks it (an older zone name kept by the
 * service), so opening the settings never changes the zone by itself.
 */
export function timeZoneChoices(current?: string, known: readonly string[] = supportedZones()): string[] {
  const zones = new Set(known);
  zones.add('UTC');
  if (current) zones.add(current);
  return [...zones].sort((a, b) => (a === 'UTC' ? -1 : b === 'UTC' ? 1 : a.localeCompare(b)));
}

function supportedZones(): string[] {
  return typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('timeZone') : [];
}
