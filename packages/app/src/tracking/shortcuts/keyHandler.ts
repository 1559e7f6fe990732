import { NAVIGATION_SEQUENCES, type KeyLike, type Shortcut, type ShortcutId } from './table';

export interface KeyPress extends KeyLike {
  preventDefault(): void;
}

export interface KeyHandlerDeps {
  /** The current table (read at every press, so a rebinding takes effect at once). */
  shortcuts: () => readonly Shortcut[];
  /** The element that has the keyboard focus. */
  activeElement: () => Element | null;
  navigate: (to: string) => void;
  run: (id: ShortcutId) => void;
  openHelp: () => void;
  closeHelp: () => void;
}

const SEQUENCE_WINDOW_MS = 1000;

function isTypingTarget(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return element.getAttribute('contenteditable') === 'true';
}

/** The in-app key handler: one per window, holding the pending "g" sequence. */
export function createKeyHandler(deps: KeyHandlerDeps) {
  let pending: ReturnType<typeof setTimeout> | null = null;

  function endSequence() {
    if (pending !== null) clearTimeout(pending);
    pending = null;
  }

  function handle(event: KeyPress): void {
    if (isTypingTarget(deps.activeElement())) return;
    const key = event.key.toLowerCase();
    const plain = !event.metaKey && !event.ctrlKey && !event.altKey;

    if (pending !== null) {
      endSequence();
      const target = NAVIGATION_SEQUENCES.find((n) => n.key === key);
      if (target) {
        event.preventDefault();
        deps.navigate(target.to);
      }
      return;
    }
    if (key === 'g' && plain) {
      pending = setTimeout(() => (pending = null), SEQUENCE_WINDOW_MS);
      return;
    }
    if (key === 'escape') {
      deps.closeHelp();
      return;
    }
    const table = deps.shortcuts();
    const helpKey = table.find((s) => s.id === 'show-help')?.key;
    if ((key === '?' || (key === '/' && event.shiftKey)) && (helpKey === '?' || helpKey === '/')) {
      event.preventDefault();
      deps.openHelp();
      return;
    }
    if (!plain) return;
    // The last entry in table order wins when one key is bound twice.
    let hit: Shortcut | null = null;
    for (const s of table) if (!s.global && s.key.length === 1 && s.key.toLowerCase() === key) hit = s;
    if (!hit) return;
    event.preventDefault();
    deps.run(hit.id);
  }

  return { handle, dispose: endSequence };
}
