// TypeScript mirror of shell/BRIDGE.md: the object the desktop shell injects as
// `window.__CHRONAVEL__` before any page script runs. Change both together.

export interface RuntimeConfig {
  apiBase: string;
  clarityId: string;
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
}

export interface OsInfo {
  platform: string;
  family: string;
  arch: string;
  version: string;
  locale: string;
}

export type WindowLabel = 'main' | 'widget';

export type HotkeyState = 'Pressed' | 'Released';

export type BridgeMessage =
  | { kind: 'event'; id: number; event: string; payload: unknown }
  | { kind: 'hotkey'; id: number; shortcut: string; state: HotkeyState };

export interface ChronavelBridge {
  config: RuntimeConfig;
  app: AppInfo;
  os: OsInfo;
  windowLabel: WindowLabel;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Called by the shell only; pages never call it. */
  __dispatch(message: BridgeMessage): void;
}

export interface StoreGetAnswer {
  exists: boolean;
  value: unknown;
}

/** A position in logical (device-independent) pixels: what the pages pass to move a window. */
export interface LogicalPosition {
  x: number;
  y: number;
}

/** A size in logical pixels: what the pages pass to size a window. */
export interface LogicalSize {
  width: number;
  height: number;
}

/** A position in physical (screen) pixels: what the shell answers. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

/** A size in physical pixels: what the shell answers. */
export interface PhysicalSize {
  width: number;
  height: number;
}

export interface MonitorInfo {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
  /** The part panels and docks leave free (absent from older shells). */
  workArea?: { position: PhysicalPosition; size: PhysicalSize };
}

export interface NotificationAction {
  id: string;
  label: string;
}

export interface TrayTimer {
  running: { description: string; startMs: number } | null;
  recent: { id: string; description: string }[];
}

/** An absence the shell noticed: epoch milliseconds from the last input to the return. */
export interface AwayPeriod {
  from: number;
  to: number;
  reason: 'idle' | 'sleep' | 'lock';
}

type OnWindow = { label?: WindowLabel };

/**
 * Every command the shell answers, with its arguments and answer. The shell's operation table is
 * the source: a shell test checks that this list and shell/BRIDGE.md name exactly its operations.
 */
export interface BridgeCommands {
  set_widget_interactive: { args: { interactive: boolean }; answer: null };
  is_cursor_over_widget: { args: undefined; answer: boolean };
  'app.name': { args: undefined; answer: string };
  'app.version': { args: undefined; answer: string };
  'app.identifier': { args: undefined; answer: string };
  'app.host_version': { args: undefined; answer: string };
  'autostart.is_enabled': { args: undefined; answer: boolean };
  'autostart.set': { args: { enabled: boolean }; answer: null };
  'event.emit': { args: { event: string; payload: unknown }; answer: null };
  'event.emit_to': { args: { target: WindowLabel; event: string; payload: unknown }; answer: null };
  'event.listen': { args: { event: string }; answer: number };
  'event.unlisten': { args: { id: number }; answer: null };
  'global_shortcut.register': { args: { shortcut: string }; answer: number };
  'global_shortcut.unregister': { args: { shortcut: string }; answer: null };
  'global_shortcut.unregister_all': { args: undefined; answer: null };
  'global_shortcut.is_registered': { args: { shortcut: string }; answer: boolean };
  'idle.watch': { args: { seconds: number }; answer: null };
  'notification.show': {
    args: { tag: string; title: string; body: string; actions?: NotificationAction[] };
    answer: null;
  };
  'notification.close': { args: { tag: string }; answer: null };
  'opener.open_url': { args: { url: string }; answer: null };
  'opener.reveal_item_in_dir': { args: { path: string }; answer: null };
  'os.platform': { args: undefined; answer: string };
  'os.family': { args: undefined; answer: string };
  'os.version': { args: undefined; answer: string };
  'os.arch': { args: undefined; answer: string };
  'os.locale': { args: undefined; answer: string };
  'path.basename': { args: { path: string }; answer: string };
  'path.dirname': { args: { path: string }; answer: string };
  'path.extname': { args: { path: string }; answer: string };
  'path.normalize': { args: { path: string }; answer: string };
  'path.is_absolute': { args: { path: string }; answer: boolean };
  'path.join': { args: { paths: string[] }; answer: string };
  'path.resolve': { args: { paths: string[] }; answer: string };
  'path.resolve_directory': { args: { directory: string }; answer: string };
  'resources.close': { args: { rid: number }; answer: null };
  'tray.set_timer': { args: TrayTimer; answer: null };
  'store.load': { args: { path: string }; answer: number };
  'store.get_store': { args: { path: string }; answer: number | null };
  'store.get': { args: { rid: number; key: string }; answer: StoreGetAnswer };
  'store.set': { args: { rid: number; key: string; value: unknown }; answer: null };
  'store.has': { args: { rid: number; key: string }; answer: boolean };
  'store.delete': { args: { rid: number; key: string }; answer: boolean };
  'store.clear': { args: { rid: number }; answer: null };
  'store.reset': { args: { rid: number }; answer: null };
  'store.reload': { args: { rid: number }; answer: null };
  'store.save': { args: { rid: number }; answer: null };
  'store.keys': { args: { rid: number }; answer: string[] };
  'store.values': { args: { rid: number }; answer: unknown[] };
  'store.entries': { args: { rid: number }; answer: [string, unknown][] };
  'store.length': { args: { rid: number }; answer: number };
  'window.list': { args: undefined; answer: WindowLabel[] };
  'window.show': { args: OnWindow; answer: null };
  'window.hide': { args: OnWindow; answer: null };
  'window.set_focus': { args: OnWindow; answer: null };
  'window.start_dragging': { args: OnWindow; answer: null };
  'window.toggle_maximize': { args: OnWindow; answer: null };
  'window.set_position': { args: OnWindow & LogicalPosition; answer: null };
  'window.set_size': { args: OnWindow & LogicalSize; answer: null };
  'window.inner_position': { args: OnWindow; answer: PhysicalPosition };
  'window.outer_position': { args: OnWindow; answer: PhysicalPosition };
  'window.inner_size': { args: OnWindow; answer: PhysicalSize };
  'window.outer_size': { args: OnWindow; answer: PhysicalSize };
  'window.scale_factor': { args: OnWindow; answer: number };
  'window.is_visible': { args: OnWindow; answer: boolean };
  'window.is_focused': { args: OnWindow; answer: boolean };
  'window.is_minimized': { args: OnWindow; answer: boolean };
  'window.is_maximized': { args: OnWindow; answer: boolean };
  'window.is_fullscreen': { args: OnWindow; answer: boolean };
  'window.is_decorated': { args: OnWindow; answer: boolean };
  'window.is_resizable': { args: OnWindow; answer: boolean };
  'window.is_always_on_top': { args: OnWindow; answer: boolean };
  'window.is_closable': { args: OnWindow; answer: boolean };
  'window.is_maximizable': { args: OnWindow; answer: boolean };
  'window.is_minimizable': { args: OnWindow; answer: boolean };
  'window.is_enabled': { args: OnWindow; answer: boolean };
  'window.title': { args: OnWindow; answer: string };
  'window.theme': { args: OnWindow; answer: 'light' | 'dark' };
  'window.cursor_position': { args: undefined; answer: PhysicalPosition };
  'window.current_monitor': { args: OnWindow | undefined; answer: MonitorInfo | null };
  'window.primary_monitor': { args: undefined; answer: MonitorInfo | null };
  'window.available_monitors': { args: undefined; answer: MonitorInfo[] };
  'window.monitor_from_point': { args: PhysicalPosition; answer: MonitorInfo | null };
}

export type BridgeCommand = keyof BridgeCommands;

/** Events the shell sends by itself. */
export interface ShellEvents {
  'tray:toggle-widget': null;
  'tray:stop': null;
  'tray:start': null;
  'tray:continue': { entryId: string };
  'notification:action': { tag: string; action: string };
  'system:away': AwayPeriod;
}

declare global {
  interface Window {
    __CHRONAVEL__?: ChronavelBridge;
  }
}
