// Readers of what people type into clock-time and duration fields. Unreadable input gives null.

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "930", "9:30", "9.30" and "09 30" all give "09:30"; 24:00, "7" and five digits give null. */
export function parseTimeInput(text: string): string | null {
  const digits = text.replace(/\D/g, '');
  let hour: number;
  let minute: number;
  if (digits.length === 4) {
    hour = Number(digits.slice(0, 2));
    minute = Number(digits.slice(2));
    if (hour > 23) return null;
  } else if (digits.length === 3) {
    hour = Number(digits.slice(0, 1));
    minute = Number(digits.slice(1));
  } else {
    return null;
  }
  if (minute > 59) return null;
  return `${pad2(hour)}:${pad2(minute)}`;
}

const CLOCK_DURATION = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/;

// Hours, minutes and seconds each with their unit, in that order, any of them left out: "1h 30m",
// "30m", "45s", "1.5h" and "1,5h" (a comma is a decimal point in many languages).
const UNIT_DURATION = /^\s*(?:(\d+(?:[.,]\d+)?)\s*h)?\s*(?:(\d+(?:[.,]\d+)?)\s*m(?:in)?)?\s*(?:(\d+)\s*s)?\s*$/i;

function unitSeconds(text: string): number | null {
  const match = UNIT_DURATION.exec(text);
  if (!match || (match[1] ?? match[2] ?? match[3]) === undefined) return null;
  const read = (part: string | undefined) => (part ? Number(part.replace(',', '.')) : 0);
  return Math.round(read(match[1]) * 3600 + read(match[2]) * 60 + read(match[3]));
}

/**
 * Seconds of a typed duration: unit forms first ("30m", "1h 30m", "1.5h", "45s"); "1:30" is 90
 * minutes and "01:30:15" adds 15 seconds (the form the pages show); otherwise the digits alone are
 * read right-aligned as HHMMSS, so "130" is one minute thirty.
 */
export function parseDurationInput(text: string): number | null {
  const units = unitSeconds(text);
  if (units !== null) return units;
  const clock = CLOCK_DURATION.exec(text);
  if (clock) {
    const [h, m, s] = [Number(clock[1]), Number(clock[2]), Number(clock[3] ?? 0)];
    if (m < 60 && s < 60) return h * 3600 + m * 60 + s;
  }
  const digits = text.replace(/\D/g, '');
  if (digits.length < 1 || digits.length > 6) return null;
  const padded = digits.padStart(6, '0');
  const [h, m, s] = [Number(padded.slice(0, 2)), Number(padded.slice(2, 4)), Number(padded.slice(4))];
  if (m >= 60 || s >= 60) return null;
  return h * 3600 + m * 60 + s;
}
