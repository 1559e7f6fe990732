import { readonly } from 'vue';
import { platform, type Unlisten } from '@/core/platform';
import { useState } from '@/core/state/useState';

export const SETTINGS_STORE = 'settings.json';
export const WIDGET_ENABLED_KEY = 'widgetEnabled';

/** What the main window tells the floating page about its timer. */
export interface TimerStatePayload {
  isRunning: boolean;
  formattedTime: string;
  description: string;
  projectId: string | null;
  projectColor: string;
  tagIds: string[];
  billable: boolean;
  startTime: string | null;
}

export interface WidgetOption {
  label: string;
  value: string | null;
  color: string;
}

export interface WidgetDataPayload {
  projects: WidgetOption[];
  tags: WidgetOption[];
}

/** One field per message, from an edit in the floating panel. */
export interface TimerUpdatePayload {
  description?: string;
  projectId?: string | null;
  tagIds?: string[];
  billable?: boolean;
  startTime?: string;
}

export interface WidgetCommandHandlers {
  onToggle: () => void;
  onUpdate: (payload: TimerUpdatePayload) => void;
  onReady: () => void;
}

/** Showing, hiding and talking to the floating window, from this window. */
export function useWidget() {
  const visible = useState<boolean>('widget-visible', () => false, { window: true });

  async function widgetExists(): Promise<boolean> {
    try {
      return (await platform.windows.list()).includes('widget');
    } catch {
      return false;
    }
  }

  async function showWidget(): Promise<void> {
    if (!platform.isDesktop || visible.value) return;
    if (!(await widgetExists())) return;
    await platform.windows.show('widget');
    visible.value = true;
  }

  async function hideWidget(): Promise<void> {
    if (!visible.value) return;
    if (!(await widgetExists())) return;
    await platform.windows.hide('widget');
    visible.value = false;
  }

  async function storePreference(enabled: boolean): Promise<void> {
    await platform.store.set(SETTINGS_STORE, WIDGET_ENABLED_KEY, enabled).catch(() => undefined);
  }

  async function toggleWidget(): Promise<void> {
    if (visible.value) {
      await hideWidget();
      await storePreference(false);
    } else {
      await showWidget();
      await storePreference(true);
    }
  }

  function broadcastTimerState(state: TimerStatePayload): void {
    if (visible.value) platform.events.emitTo('widget', 'timer:state', state).catch(() => undefined);
  }

  function broadcastWidgetData(data: WidgetDataPayload): void {
    if (visible.value) platform.events.emitTo('widget', 'widget:data', data).catch(() => undefined);
  }

  async function listenForWidgetCommands(handlers: WidgetCommandHandlers): Promise<() => Promise<void>> {
    const unlisteners: Unlisten[] = await Promise.all([
      platform.events.listen('timer:toggle', () => handlers.onToggle()),
      platform.events.listen<TimerUpdatePayload>('timer:update', (payload) => handlers.onUpdate(payload ?? {})),
      platform.events.listen('widget:ready', () => handlers.onReady()),
      platform.events.listen('tray:toggle-widget', () => void toggleWidget().catch(() => undefined)),
    ]);
    return async () => {
      await Promise.all(unlisteners.map((u) => u().catch(() => undefined)));
    };
  }

  async function loadPreference(): Promise<boolean> {
    try {
      const value = await platform.store.get(SETTINGS_STORE, WIDGET_ENABLED_KEY);
      return typeof value === 'boolean' ? value : true;
    } catch {
      return true;
    }
  }

  return {
    isWidgetVisible: readonly(visible),
    showWidget,
    hideWidget,
    toggleWidget,
    broadcastTimerState,
    broadcastWidgetData,
    listenForWidgetCommands,
    loadPreference,
  };
}
