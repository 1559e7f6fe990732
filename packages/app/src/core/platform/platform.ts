import type {
  BridgeCommand,
  BridgeCommands,
  BridgeMessage,
  ChronavelBridge,
  HotkeyState,
  LogicalPosition,
  LogicalSize,
  MonitorInfo,
  NotificationAction,
  PhysicalPosition,
  PhysicalSize,
  RuntimeConfig,
  TrayTimer,
  WindowLabel,
} from './bridge';

export type EventHandler<T = unknown> = (payload: T) => void;
export type HotkeyHandler = (shortcut: string, state: HotkeyState) => void;
export type Unlisten = () => Promise<void>;

/** The error every desktop-only operation rejects with in an ordinary browser. */
export class NoShellError extends Error {
  constructor(operation: string) {
    super(`${operation} needs the desktop shell`);
    this.name = 'NoShellError';
  }
}

export interface Platform {
  /** True inside the desktop shell, fixed for the life of the page. */
  readonly isDesktop: boolean;
  /** The shell window this page lives in; null in a browser. */
  readonly windowLabel: WindowLabel | null;
  /** Runtime configuration injected by the shell; null in a browser. */
  readonly config: RuntimeConfig | null;
  /** The operating system's platform name ("windows", "macos", "linux", …); null in a browser. */
  readonly osPlatform: string | null;

  /** Key-value store files of the shell. In a browser every key is absent and writes do nothing. */
  store: {
    /** The value of a key, or undefined when the key (or the file) is absent. */
    get(file: string, key: string): Promise<unknown>;
    set(file: string, key: string, value: unknown): Promise<void>;
    delete(file: string, key: string): Promise<void>;
    /** Writes the file to disk now instead of a moment later. */
    save(file: string): Promise<void>;
  };

  /** Events between the windows. In a browser nothing is delivered and emitting does nothing. */
  events: {
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(target: WindowLabel, event: string, payload?: unknown): Promise<void>;
    listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
  };

  /** System-wide hot keys. A browser has none: registering rejects with NoShellError. */
  hotkeys: {
    register(shortcut: string, handler: HotkeyHandler): Promise<void>;
    unregister(shortcut: string): Promise<void>;
    unregisterAll(): Promise<void>;
    isRegistered(shortcut: string): Promise<boolean>;
  };

  /** The shell's windows, addressed by label (default: this page's own window). */
  windows: {
    list(): Promise<WindowLabel[]>;
    show(label?: WindowLabel): Promise<void>;
    hide(label?: WindowLabel): Promise<void>;
    setFocus(label?: WindowLabel): Promise<void>;
    startDragging(label?: WindowLabel): Promise<void>;
    setPosition(position: LogicalPosition, label?: WindowLabel): Promise<void>;
    setSize(size: LogicalSize, label?: WindowLabel): Promise<void>;
    outerPosition(label?: WindowLabel): Promise<PhysicalPosition>;
    innerSize(label?: WindowLabel): Promise<PhysicalSize>;
    outerSize(label?: WindowLabel): Promise<PhysicalSize>;
    scaleFactor(label?: WindowLabel): Promise<number>;
    isVisible(label?: WindowLabel): Promise<boolean>;
    isMinimized(label?: WindowLabel): Promise<boolean>;
    cursorPosition(): Promise<PhysicalPosition>;
    currentMonitor(): Promise<MonitorInfo | null>;
  };

  /** Opens an http, https, mailto or tel address in the default browser (a new tab in a browser). */
  openUrl(url: string): Promise<void>;

  /** The application commands of the floating window. */
  widget: {
    setInteractive(interactive: boolean): Promise<void>;
    isCursorOver(): Promise<boolean>;
  };

  /** What the desktop offers beyond windows. In a browser these do nothing (or answer false). */
  desktop: {
    /** A notification with actions; a later one with the same tag replaces it. */
    notify(tag: string, title: string, body: string, actions?: NotificationAction[]): Promise<void>;
    closeNotification(tag: string): Promise<void>;
    /** Report absences of at least `seconds` (0 stops) as the event "system:away". */
    watchAway(seconds: number): Promise<void>;
    startsAtLogin(): Promise<boolean>;
    setStartsAtLogin(enabled: boolean): Promise<void>;
    setTrayTimer(timer: TrayTimer): Promise<void>;
  };
}

type Args<C extends BridgeCommand> = BridgeCommands[C]['args'];
type Answer<C extends BridgeCommand> = BridgeCommands[C]['answer'];

function desktopPlatform(bridge: ChronavelBridge): Platform {
  function invoke<C extends BridgeCommand>(command: C, args?: Args<C>): Promise<Answer<C>> {
    return bridge.invoke(command, args as Record<string, unknown> | undefined) as Promise<Answer<C>>;
  }

  const eventHandlers = new Map<number, EventHandler>();
  const hotkeyHandlers = new Map<number, { shortcut: string; handler: HotkeyHandler }>();

  // The shell hands every event and hot-key press to `__dispatch`; route each to the handler that
  // registered its listener id. Unknown ids belong to listeners already dropped.
  bridge.__dispatch = (message: BridgeMessage) => {
    if (message.kind === 'event') eventHandlers.get(message.id)?.(message.payload);
    else hotkeyHandlers.get(message.id)?.handler(message.shortcut, message.state);
  };

  // The shell keeps one copy of each store file for the whole process, so opening by name for
  // every access is cheap and always sees the other window's latest writes.
  const openStore = (file: string) => invoke('store.load', { path: file });

  const dropHotkey = (shortcut: string) => {
    for (const [id, entry] of hotkeyHandlers) if (entry.shortcut === shortcut) hotkeyHandlers.delete(id);
  };

  return {
    isDesktop: true,
    windowLabel: bridge.windowLabel,
    config: { apiBase: bridge.config.apiBase, clarityId: bridge.config.clarityId },
    osPlatform: bridge.os.platform,
    store: {
      async get(file, key) {
        const rid = await openStore(file);
        const answer = await invoke('store.get', { rid, key });
        return answer.exists ? answer.value : undefined;
      },
      async set(file, key, value) {
        const rid = await openStore(file);
        await invoke('store.set', { rid, key, value });
      },
      async delete(file, key) {
        const rid = await openStore(file);
        await invoke('store.delete', { rid, key });
      },
      async save(file) {
        const rid = await openStore(file);
        await invoke('store.save', { rid });
      },
    },
    events: {
      async emit(event, payload = null) {
        await invoke('event.emit', { event, payload });
      },
      async emitTo(target, event, payload = null) {
        await invoke('event.emit_to', { target, event, payload });
      },
      async listen<T>(event: string, handler: EventHandler<T>) {
        const id = await invoke('event.listen', { event });
        eventHandlers.set(id, handler as EventHandler);
        return async () => {
          if (!eventHandlers.delete(id)) return;
          await invoke('event.unlisten', { id });
        };
      },
    },
    hotkeys: {
      async register(shortcut, handler) {
        const id = await invoke('global_shortcut.register', { shortcut });
        hotkeyHandlers.set(id, { shortcut, handler });
      },
      async unregister(shortcut) {
        dropHotkey(shortcut);
        await invoke('global_shortcut.unregister', { shortcut });
      },
      async unregisterAll() {
        hotkeyHandlers.clear();
        await invoke('global_shortcut.unregister_all');
      },
      isRegistered: (shortcut) => invoke('global_shortcut.is_registered', { shortcut }),
    },
    windows: {
      list: () => invoke('window.list'),
      show: async (label) => void (await invoke('window.show', { label })),
      hide: async (label) => void (await invoke('window.hide', { label })),
      setFocus: async (label) => void (await invoke('window.set_focus', { label })),
      startDragging: async (label) => void (await invoke('window.start_dragging', { label })),
      setPosition: async ({ x, y }, label) => void (await invoke('window.set_position', { label, x, y })),
      setSize: async ({ width, height }, label) => void (await invoke('window.set_size', { label, width, height })),
      outerPosition: (label) => invoke('window.outer_position', { label }),
      innerSize: (label) => invoke('window.inner_size', { label }),
      outerSize: (label) => invoke('window.outer_size', { label }),
      scaleFactor: (label) => invoke('window.scale_factor', { label }),
      isVisible: (label) => invoke('window.is_visible', { label }),
      isMinimized: (label) => invoke('window.is_minimized', { label }),
      cursorPosition: () => invoke('window.cursor_position'),
      currentMonitor: () => invoke('window.current_monitor'),
    },
    openUrl: async (url) => void (await invoke('opener.open_url', { url })),
    widget: {
      setInteractive: async (interactive) => void (await invoke('set_widget_interactive', { interactive })),
      isCursorOver: () => invoke('is_cursor_over_widget'),
    },
    desktop: {
      notify: async (tag, title, body, actions) =>
        void (await invoke('notification.show', { tag, title, body, actions })),
      closeNotification: async (tag) => void (await invoke('notification.close', { tag })),
      watchAway: async (seconds) => void (await invoke('idle.watch', { seconds })),
      startsAtLogin: () => invoke('autostart.is_enabled'),
      setStartsAtLogin: async (enabled) => void (await invoke('autostart.set', { enabled })),
      setTrayTimer: async (timer) => void (await invoke('tray.set_timer', timer)),
    },
  };
}

function browserPlatform(): Platform {
  const noShell = (operation: string) => () => Promise.reject(new NoShellError(operation));
  const nothing = () => Promise.resolve();
  return {
    isDesktop: false,
    windowLabel: null,
    config: null,
    osPlatform: null,
    store: { get: () => Promise.resolve(undefined), set: nothing, delete: nothing, save: nothing },
    events: {
      emit: nothing,
      emitTo: nothing,
      listen: () => Promise.resolve(nothing),
    },
    hotkeys: {
      register: noShell('Registering a hot key'),
      unregister: nothing,
      unregisterAll: nothing,
      isRegistered: () => Promise.resolve(false),
    },
    windows: {
      list: () => Promise.resolve([]),
      show: noShell('Showing a window'),
      hide: noShell('Hiding a window'),
      setFocus: noShell('Focusing a window'),
      startDragging: noShell('Dragging a window'),
      setPosition: noShell('Moving a window'),
      setSize: noShell('Sizing a window'),
      outerPosition: noShell('Reading a window position'),
      innerSize: noShell('Reading a window size'),
      outerSize: noShell('Reading a window size'),
      scaleFactor: noShell('Reading the scale factor'),
      isVisible: () => Promise.resolve(false),
      isMinimized: () => Promise.resolve(false),
      cursorPosition: noShell('Reading the cursor position'),
      currentMonitor: () => Promise.resolve(null),
    },
    async openUrl(url) {
      window.open(url, '_blank', 'noopener,noreferrer');
    },
    widget: { setInteractive: nothing, isCursorOver: () => Promise.resolve(false) },
    desktop: {
      notify: noShell('Showing a desktop notification'),
      closeNotification: nothing,
      watchAway: nothing,
      startsAtLogin: () => Promise.resolve(false),
      setStartsAtLogin: noShell('Starting at login'),
      setTrayTimer: nothing,
    },
  };
}

/** Builds the platform for a page: desktop when the shell injected its bridge, browser otherwise. */
export function createPlatform(bridge: ChronavelBridge | undefined): Platform {
  return bridge ? desktopPlatform(bridge) : browserPlatform();
}
