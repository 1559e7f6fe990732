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

export interface LogicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface MonitorInfo {
  name: string | null;
  position: LogicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

/** Answers of the shell's granted operations, by command name. */
export interface BridgeCommands {
  set_widget_interactive: { args: { interactive: boolean }; answer: null };
  is_cursor_over_widget: { args: undefined; answer: boolean };
  'app.name': { args: undefined; answer: string };
  'app.version': { args: undefined; answer: string };
  'app.identifier': { args: undefined; answer: string };
  'event.emit': { args: { event: string; payload: unknown }; answer: null };
  'event.emit_to': { args: { target: WindowLabel; event: string; payload: unknown }; answer: null };
  'event.listen': { args: { event: string }; answer: number };
  'event.unlisten': { args: { id: number }; answer: null };
  'global_shortcut.register': { args: { shortcut: string }; answer: number };
  'global_shortcut.unregister': { args: { shortcut: string }; answer: null };
  'global_shortcut.unregister_all': { args: undefined; answer: null };
  'global_shortcut.is_registered': { args: { shortcut: string }; answer: boolean };
  'opener.open_url': { args: { url: string }; answer: null };
  'opener.reveal_item_in_dir': { args: { path: string }; answer: null };
  'os.platform': { args: undefined; answer: string };
  'os.family': { args: undefined; answer: string };
  'os.version': { args: undefined; answer: string };
  'os.arch': { args: undefined; answer: string };
  'os.locale': { args: undefined; answer: string };
  'store.load': { args: { path: string }; answer: number };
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
  'resources.close': { args: { rid: number }; answer: null };
  'window.list': { args: undefined; answer: WindowLabel[] };
  'window.show': { args: { label?: WindowLabel }; answer: null };
  'window.hide': { args: { label?: WindowLabel }; answer: null };
  'window.set_focus': { args: { label?: WindowLabel }; answer: null };
  'window.start_dragging': { args: { label?: WindowLabel }; answer: null };
  'window.toggle_maximize': { args: { label?: WindowLabel }; answer: null };
  'window.set_position': { args: { label?: WindowLabel; x: number; y: number }; answer: null };
  'window.set_size': { args: { label?: WindowLabel; width: number; height: number }; answer: null };
  'window.inner_position': { args: { label?: WindowLabel }; answer: LogicalPosition };
  'window.outer_position': { args: { label?: WindowLabel }; answer: LogicalPosition };
  'window.inner_size': { args: { label?: WindowLabel }; answer: PhysicalSize };
  'window.outer_size': { args: { label?: WindowLabel }; answer: PhysicalSize };
  'window.scale_factor': { args: { label?: WindowLabel }; answer: number };
  'window.is_visible': { args: { label?: WindowLabel }; answer: boolean };
  'window.is_focused': { args: { label?: WindowLabel }; answer: boolean };
  'window.is_minimized': { args: { label?: WindowLabel }; answer: boolean };
  'window.is_maximized': { args: { label?: WindowLabel }; answer: boolean };
  'window.is_decorated': { args: { label?: WindowLabel }; answer: boolean };
  'window.is_resizable': { args: { label?: WindowLabel }; answer: boolean };
  'window.is_always_on_top': { args: { label?: WindowLabel }; answer: boolean };
  'window.cursor_position': { args: undefined; answer: LogicalPosition };
  'window.current_monitor': { args: undefined; answer: MonitorInfo | null };
  'window.primary_monitor': { args: undefined; answer: MonitorInfo | null };
  'window.available_monitors': { args: undefined; answer: MonitorInfo[] };
}

export type BridgeCommand = keyof BridgeCommands;

/** Events the shell sends by itself. */
export interface ShellEvents {
  'tray:toggle-widget': null;
}

declare global {
  interface Window {
    __CHRONAVEL__?: ChronavelBridge;
  }
}
