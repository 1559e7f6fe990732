// The colours of projects and tags: twelve presets and one custom colour per record.

export const PRESET_COLORS = [
  '#10b981',
  '#3b82f6',
  '#8b5cf6',
  '#f59e0b',
  '#ef4444',
  '#ec4899',
  '#06b6d4',
  '#f97316',
  '#6366f1',
  '#84cc16',
  '#14b8a6',
  '#64748b',
] as const;

export const NEW_PROJECT_COLOR = '#10b981';
export const NEW_TAG_COLOR = '#6366f1';

/**
 * The colour a new project or tag starts with: the first preset that the workspace's records of
 * that kind use least, so the first twelve all differ and charts can tell them apart. The service
 * picks the same way when a record is created without a colour.
 */
export function nextPaletteColor(used: readonly (string | null | undefined)[]): string {
  const uses = PRESET_COLORS.map((preset) => used.filter((c) => c?.toLowerCase() === preset).length);
  return PRESET_COLORS[uses.indexOf(Math.min(...uses))]!;
}

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

/**
 * Whether a colour is one of the presets. The comparison is on the exact text, so "#10B981"
 * (as the picker writes it) is a custom colour even though it looks like the first preset.
 */
export function isPresetColor(color: string): boolean {
  return (PRESET_COLORS as readonly string[]).includes(color);
}

/** The colour typed into the custom field, or null when the text is not a full "#rrggbb". */
export function typedColor(text: string): string | null {
  return HEX_COLOR.test(text) ? text : null;
}

/** The picker's answer as this program stores it: "#RRGGBB" with upper-case letters, else null. */
export function pickedColor(value: string | null | undefined): string | null {
  if (!value) return null;
  const hex = value.startsWith('#') ? value : `#${value}`;
  return HEX_COLOR.test(hex) ? hex.toUpperCase() : null;
}

/** The upper-cased first letter of a name, or the fallback while the name is empty. */
export function initialOf(name: string, fallback: string): string {
  const first = name.trim().charAt(0);
  return first ? first.toUpperCase() : fallback;
}
