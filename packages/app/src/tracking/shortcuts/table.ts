// The shortcut table, its stored form and the pure rules of key text: what a press means, how a
// key is shown and how a hot-key event is matched. Everything here is free of Vue and the DOM.

export type ShortcutId =
  | 'start-stop'
  | 'continue'
  | 'focus-description'
  | 'assign-project'
  | 'assign-tags'
  | 'toggle-widget'
  | 'show-help'
  | 'global-toggle-app'
  | 'global-start-stop'
  | 'global-continue';

export interface Shortcut {
  id: ShortcutId;
  label: string;
  key: string;
  global: boolean;
}

export const STORAGE_KEY = 'chronavel-shortcut-settings';

/** Order is the order of display and of matching. */
export const defaultShortcuts: readonly Readonly<Shortcut>[] = Object.freeze([
  { id: 'start-stop', label: 'Start / stop timer', key: 's', global: false },
  { id: 'continue', label: 'Continue last entry', key: 'c', global: false },
  { id: 'focus-description', label: 'Focus description', key: 'd', global: false },
  { id: 'assign-project', label: 'Assign project', key: 'p', global: false },
  { id: 'assign-tags', label: 'Assign tags', key: 't', global: false },
  { id: 'toggle-widget', label: 'Toggle floating widget', key: 'w', global: false },
  { id: 'show-help', label: 'Show shortcuts help', key: '?', global: false },
  { id: 'global-toggle-app', label: 'Show / hide app', key: 'Shift+Alt+X', global: true },
  { id: 'global-start-stop', label: 'Start / stop timer', key: 'Shift+Alt+S', global: true },
  { id: 'global-continue', label: 'Continue last entry', key: 'Shift+Alt+C', global: true },
] satisfies Shortcut[]);

/** Stored bindings laid over the defaults; anything unreadable gives the defaults. */
export function parseStoredShortcuts(raw: string | null): Shortcut[] {
  let stored: Record<string, unknown> = {};
  if (raw !== null) {
    try {
      const parsed: unknown = JSON.parse(raw);
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) stored = parsed as Record<string, unknown>;
    } catch {
      // unreadable: the defaults
    }
  }
  return defaultShortcuts.map((s) => {
    const key = stored[s.id];
    return { ...s, key: typeof key === 'string' ? key : s.key };
  });
}

/** The stored form: every id of the table with its key. */
export function serializeShortcuts(shortcuts: readonly Shortcut[]): string {
  return JSON.stringify(Object.fromEntries(shortcuts.map((s) => [s.id, s.key])));
}

/** The "g" navigation sequences: second key → route. */
export const NAVIGATION_SEQUENCES: readonly { key: string; to: string; label: string }[] = [
  { key: 't', to: '/', label: 'Go to Timer' },
  { key: 'd', to: '/dashboard', label: 'Go to Dashboard' },
  { key: 'r', to: '/reports', label: 'Go to Reports' },
  { key: 'c', to: '/calendar', label: 'Go to Calendar' },
  { key: 'p', to: '/projects', label: 'Go to Projects' },
  { key: 'g', to: '/tags', label: 'Go to Tags' },
];

const MODIFIER_CAPS = new Set(['Shift', 'Alt', 'Ctrl', 'Cmd', 'Meta']);

/** The key caps of a key in the help dialog: its parts, or the key in upper case. */
export function keyCaps(key: string): string[] {
  return key.includes('+') ? key.split('+') : [key.toUpperCase()];
}

/** What stands between two caps: "+" for a chord with a modifier, "then" for a sequence. */
export function capJoiner(caps: readonly string[]): '+' | 'then' {
  return caps.some((c) => MODIFIER_CAPS.has(c)) ? '+' : 'then';
}

/** The text of a settings row's key button. */
export function keyButtonText(key: string): string {
  if (!key.includes('+')) return key.toUpperCase();
  return key
    .split('+')
    .map((part) => (part === 'Alt' ? 'Opt' : part))
    .join(' + ');
}

function splitShortcut(text: string): { main: string; modifiers: string } {
  const parts = text.toLowerCase().split('+');
  const main = parts.pop() ?? '';
  return { main, modifiers: parts.sort().join('+') };
}

/** Whether a hot-key event's text ("shift+alt+KeyS") names the binding ("Shift+Alt+S"). */
export function hotkeyMatches(eventText: string, binding: string): boolean {
  if (!binding) return false;
  const event = splitShortcut(eventText);
  const bound = splitShortcut(binding);
  return event.modifiers === bound.modifiers && (event.main === bound.main || event.main === `key${bound.main}`);
}

/** The first system-wide entry in table order that an event matches, or null. */
export function matchHotkey(eventText: string, shortcuts: readonly Shortcut[]): Shortcut | null {
  return shortcuts.find((s) => s.global && hotkeyMatches(eventText, s.key)) ?? null;
}

export interface KeyLike {
  key: string;
  code?: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

const LONE_MODIFIERS = new Set(['Shift', 'Alt', 'Control', 'Meta']);

export type RecordStep = { kind: 'cancel' } | { kind: 'ignore' } | { kind: 'store'; key: string };

/** What one key press does while a settings row records its key. */
export function recordKey(event: KeyLike, global: boolean): RecordStep {
  if (event.key === 'Escape') return { kind: 'cancel' };
  if (LONE_MODIFIERS.has(event.key)) return { kind: 'ignore' };
  if (!global) return { kind: 'store', key: event.key.length === 1 ? event.key.toLowerCase() : event.key };
  const parts: string[] = [];
  if (event.shiftKey) parts.push('Shift');
  if (event.altKey) parts.push('Alt');
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.metaKey) parts.push('Cmd');
  parts.push(event.key.length === 1 ? event.key.toUpperCase() : (event.code ?? event.key).replace(/^Key/, ''));
  return parts.length >= 2 ? { kind: 'store', key: parts.join('+') } : { kind: 'ignore' };
}
