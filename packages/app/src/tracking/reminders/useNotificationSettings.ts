import { readonly } from 'vue';
import { platform } from '@/core/platform';
import { useState } from '@/core/state/useState';
import { useTimer } from '../useTimer';
import {
  clampThreshold,
  createReminderChecker,
  parseStoredSettings,
  STORAGE_KEY,
  type NotificationSettings,
} from './reminderCheck';

export type PermissionState = 'default' | 'granted' | 'denied';

const CHECK_INTERVAL_MS = 60_000;

function notificationsExist(): boolean {
  return typeof window !== 'undefined' && 'Notification' in window;
}

function currentPermission(): PermissionState {
  return notificationsExist() ? (Notification.permission as PermissionState) : 'default';
}

function readStored(): string | null {
  try {
    return localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

// One checker and one interval for the whole window.
let checker: ReturnType<typeof createReminderChecker> | null = null;
let interval: ReturnType<typeof setInterval> | null = null;

/** Reminder settings of this machine, the permission, and the periodic check. */
export function useNotificationSettings() {
  const settings = useState<NotificationSettings>('notification-settings', () => parseStoredSettings(readStored()), {
    window: true,
  });
  const permission = useState<PermissionState>('notification-permission', currentPermission, { window: true });
  const timer = useTimer();

  function save() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(settings.value));
    } catch {
      // Kept for this run only.
    }
  }

  function notify(title: string, body: string, kind?: string): void {
    if (!settings.value.enabled) return;
    if (platform.isDesktop) {
      // Through the shell: with the program's icon, and an action that does what the reminder asks.
      const action =
        kind === 'idle'
          ? [{ id: 'start-timer', label: 'Start timer' }]
          : kind === 'end-of-workday'
            ? [{ id: 'stop-timer', label: 'Stop timer' }]
            : [];
      void platform.desktop.notify(`reminder-${kind ?? 'other'}`, title, body, action).catch(() => undefined);
      return;
    }
    if (!notificationsExist() || Notification.permission !== 'granted') return;
    try {
      new Notification(title, { body, icon: '/favicon.svg', silent: false });
    } catch {
      // A platform that refuses to show it (for example a page without a service worker) shows nothing.
    }
  }

  function checkNotifications(running: boolean): void {
    checker ??= createReminderChecker();
    startInterval();
    for (const reminder of checker.check(settings.value, running)) {
      notify(reminder.title, reminder.body, reminder.title === 'Timer idle' ? 'idle' : 'end-of-workday');
    }
  }

  function startInterval() {
    if (interval !== null || !settings.value.enabled) return;
    interval = setInterval(() => checkNotifications(timer.isRunning.value), CHECK_INTERVAL_MS);
  }

  function stopInterval() {
    if (interval !== null) clearInterval(interval);
    interval = null;
  }

  async function requestPermission(): Promise<PermissionState> {
    if (!notificationsExist()) return 'default';
    if (Notification.permission === 'granted') return (permission.value = 'granted');
    try {
      permission.value = (await Notification.requestPermission()) as PermissionState;
    } catch {
      permission.value = currentPermission();
    }
    return permission.value;
  }

  async function toggleEnabled(): Promise<void> {
    if (settings.value.enabled) {
      settings.value = { ...settings.value, enabled: false };
      stopInterval();
    } else {
      if ((await requestPermission()) !== 'granted') return;
      settings.value = { ...settings.value, enabled: true };
      checker ??= createReminderChecker();
      startInterval();
    }
    save();
  }

  function updateIdleThreshold(minutes: number | null | undefined): void {
    const value = clampThreshold(minutes);
    if (value === null) return;
    settings.value = { ...settings.value, idleThreshold: value };
    save();
  }

  function updateEndOfWorkday(clock: string): void {
    settings.value = { ...settings.value, endOfWorkday: clock };
    save();
  }

  /** Starts the periodic check when reminders are already on (the root calls it at start). */
  function startChecker(): void {
    checker ??= createReminderChecker();
    startInterval();
  }

  return {
    settings: readonly(settings),
    permission: readonly(permission),
    toggleEnabled,
    updateIdleThreshold,
    updateEndOfWorkday,
    checkNotifications,
    notify,
    startChecker,
    stopChecker: stopInterval,
  };
}
