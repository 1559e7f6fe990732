// The reminder rules, free of timers and storage: the idle clock and the once-a-day end of workday.

export interface NotificationSettings {
  enabled: boolean;
  /** Whole minutes; 0 turns the idle reminder off. */
  idleThreshold: number;
  /** Local "HH:MM", or empty to turn the end-of-workday reminder off. */
  endOfWorkday: string;
}

export const STORAGE_KEY = 'chronavel-notification-settings';

export const defaultNotificationSettings: Readonly<NotificationSettings> = Object.freeze({
  enabled: false,
  idleThreshold: 30,
  endOfWorkday: '18:00',
});

export const MIN_THRESHOLD = 5;
export const MAX_THRESHOLD = 120;
const WORKDAY_WINDOW_MS = 120_000;

/** Stored fields laid over the defaults; unreadable JSON or fields of the wrong kind give defaults. */
export function parseStoredSettings(raw: string | null): NotificationSettings {
  const result = { ...defaultNotificationSettings };
  if (raw === null) return result;
  let stored: unknown;
  try {
    stored = JSON.parse(raw);
  } catch {
    return result;
  }
  if (!stored || typeof stored !== 'object') return result;
  const s = stored as Record<string, unknown>;
  if (typeof s.enabled === 'boolean') result.enabled = s.enabled;
  if (typeof s.idleThreshold === 'number' && Number.isFinite(s.idleThreshold) && s.idleThreshold >= 0)
    result.idleThreshold = Math.round(s.idleThreshold);
  if (typeof s.endOfWorkday === 'string') result.endOfWorkday = s.endOfWorkday;
  return result;
}

/**
 * The threshold an editor stores for what was typed: clamped to 5..120. An emptied or unreadable
 * field gives null, and the stored threshold stays as it was.
 */
export function clampThreshold(value: number | null | undefined): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  return Math.min(MAX_THRESHOLD, Math.max(MIN_THRESHOLD, Math.round(value)));
}

function clockOf(text: string): { hour: number; minute: number } | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  return hour <= 23 && minute <= 59 ? { hour, minute } : null;
}

export interface Reminder {
  title: string;
  body: string;
}

/** One checker per main window: the last activity starts at its creation. */
export function createReminderChecker(now: () => number = Date.now) {
  let lastActivity = now();
  // The local day whose reminder has been dealt with: a mark for a day, not a flag, so a check
  // that first runs inside tomorrow's window (after a night asleep) still sees tomorrow as new.
  let workdayDoneOn: string | null = null;

  function check(settings: NotificationSettings, running: boolean): Reminder[] {
    if (!settings.enabled) return [];
    const shown: Reminder[] = [];
    const at = now();

    if (running || settings.idleThreshold <= 0) {
      lastActivity = at;
    } else if (at - lastActivity >= settings.idleThreshold * 60_000) {
      shown.push({
        title: 'Timer idle',
        body: `You haven't tracked time in ${settings.idleThreshold} minutes.`,
      });
      lastActivity = at;
    }

    const clock = settings.endOfWorkday ? clockOf(settings.endOfWorkday) : null;
    if (clock) {
      const moment = new Date(at);
      moment.setHours(clock.hour, clock.minute, 0, 0);
      const distance = at - moment.getTime();
      const today = moment.toDateString();
      if (distance < 0) {
        workdayDoneOn = null;
      } else if (distance < WORKDAY_WINDOW_MS && workdayDoneOn !== today) {
        if (running)
          shown.push({ title: 'End of workday', body: "Your workday is over. Don't forget to stop your timer!" });
        workdayDoneOn = today;
      }
    }
    return shown;
  }

  return { check };
}
