import type { BridgeMessage, ChronavelBridge } from '@/core/platform/bridge';

export interface FakeBridge extends ChronavelBridge {
  /** Store files by name: what the shell would keep on disk. */
  files: Map<string, Map<string, unknown>>;
  /** Every command the pages invoked, in order. */
  calls: { command: string; args: Record<string, unknown> | undefined }[];
  /** Makes every store operation reject, as a store that cannot be read or written does. */
  failStores: boolean;
  /** Delivers a message the way the shell does. */
  dispatch(message: BridgeMessage): void;
}

/**
 * An in-memory stand-in for the desktop shell's bridge, following shell/BRIDGE.md: store handles
 * per file, listener ids for events and hot keys, and the shell's refusal messages.
 */
export function createFakeBridge(windowLabel: 'main' | 'widget' = 'main'): FakeBridge {
  const files = new Map<string, Map<string, unknown>>();
  const handles = new Map<number, string>();
  const byFile = new Map<string, number>();
  const shortcuts = new Set<string>();
  let nextId = 1;

  const store = (rid: unknown) => {
    const file = handles.get(rid as number);
    if (!file) throw new Error(`Unknown resource ${String(rid)}`);
    return files.get(file)!;
  };

  const bridge: FakeBridge = {
    files,
    calls: [],
    failStores: false,
    config: { apiBase: 'http://127.0.0.1:9', clarityId: 'clarity-test' },
    app: { name: 'Chronavel', version: '0.1.7', identifier: 'app.chronavel.desktop' },
    os: { platform: 'linux', family: 'unix', arch: 'x86_64', version: '12', locale: 'en-US' },
    windowLabel,
    async invoke(command, args) {
      bridge.calls.push({ command, args });
      const a = (args ?? {}) as Record<string, unknown>;
      if (command.startsWith('store.') && bridge.failStores) throw new Error('The store cannot be opened');
      switch (command) {
        case 'store.load': {
          const path = a.path as string;
          if (!files.has(path)) files.set(path, new Map());
          if (!byFile.has(path)) {
            byFile.set(path, nextId);
            handles.set(nextId++, path);
          }
          return byFile.get(path);
        }
        case 'store.get': {
          const s = store(a.rid);
          return { exists: s.has(a.key as string), value: s.get(a.key as string) ?? null };
        }
        case 'store.set':
          store(a.rid).set(a.key as string, a.value);
          return null;
        case 'store.delete':
          return store(a.rid).delete(a.key as string);
        case 'store.save':
          store(a.rid);
          return null;
        case 'event.listen':
        case 'event.emit':
        case 'event.emit_to':
        case 'event.unlisten':
          return command === 'event.listen' ? nextId++ : null;
        case 'global_shortcut.register': {
          const shortcut = a.shortcut as string;
          if (shortcuts.has(shortcut)) throw new Error(`Failed to register shortcut ${shortcut}`);
          shortcuts.add(shortcut);
          return nextId++;
        }
        case 'global_shortcut.unregister':
          shortcuts.delete(a.shortcut as string);
          return null;
        case 'global_shortcut.unregister_all':
          shortcuts.clear();
          return null;
        case 'global_shortcut.is_registered':
          return shortcuts.has(a.shortcut as string);
        case 'window.show':
        case 'window.hide':
        case 'window.set_position':
        case 'notification.show':
        case 'notification.close':
        case 'idle.watch':
        case 'autostart.set':
        case 'tray.set_timer':
          return null;
        case 'window.is_minimized':
          return false;
        case 'window.close':
          throw new Error(`Permission denied: ${command} is not allowed in window ${windowLabel}`);
        default:
          throw new Error(`Command ${command} not found`);
      }
    },
    __dispatch() {
      // Replaced by the pages' platform module.
    },
    dispatch(message) {
      bridge.__dispatch(message);
    },
  };
  return bridge;
}
