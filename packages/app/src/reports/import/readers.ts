// Turns a chosen file's text into parsed entries, each with its own errors. Pure: it runs in the
// parsing worker and in tests alike; nothing here touches the page or the network.

import type { Schemas } from '@/core/service/client';

/** A link as an export file carries it: the entry's link without what the service assigns. */
export type ImportLink = Omit<Schemas['Link'], 'id' | 'linkType' | 'pushedAt'>;

export interface ParsedEntry {
  /** The entry's row in the person's file, as its errors name it. */
  row: number;
  description: string;
  projectName: string | null;
  tagNames: string[];
  billable: boolean;
  startTime: string;
  endTime: string | null;
  links: ImportLink[];
  errors: string[];
  valid: boolean;
}

export type CsvDialect = 'toggl' | 'clockify' | 'generic';
export type DetectedFormat = 'json' | `csv-${CsvDialect}`;
export type DateOrder = 'dmy' | 'mdy';

export const MAX_FILE_BYTES = 10 * 1024 * 1024;

/** A failure of the whole file; its message is shown as it is. */
export class ImportFileError extends Error {}

/** Which extension a file name has, in lower case ("" without a dot). */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** The checks on a chosen file before any reading: the message to show, or null. */
export function checkFile(file: { name: string; size: number }): string | null {
  const ext = fileExtension(file.name);
  if (ext !== 'csv' && ext !== 'json') return 'Please select a .csv or .json file.';
  if (file.size > MAX_FILE_BYTES) return 'File is too large. Maximum size is 10 MB.';
  return null;
}

/** Splits CSV text into records of fields, quotes handled as most spreadsheet programs write them. */
export function parseCsv(text: string): string[][] {
  const records: string[][] = [];
  eachCsvRecord(text, (record) => records.push(record));
  return records;
}

/**
 * Hands each record of CSV text to `onRecord` as soon as it is read, so a large file's records
 * need not all be kept at once.
 */
function eachCsvRecord(text: string, onRecord: (record: string[]) => void): void {
  // Runs of ordinary characters are taken as slices rather than one character at a time: a
  // 10 MB file is ten million characters.
  let record: string[] = [];
  let field = '';
  let quoted = false;
  let from = 0;
  const n = text.length;
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    if (quoted) {
      if (c === 34) {
        if (text.charCodeAt(i + 1) === 34) {
          field += text.slice(from, i + 1);
          i++;
        } else {
          field += text.slice(from, i);
          quoted = false;
        }
        from = i + 1;
      }
      continue;
    }
    if (c === 34) {
      field += text.slice(from, i);
      quoted = true;
      from = i + 1;
    } else if (c === 44) {
      record.push(field + text.slice(from, i));
      field = '';
      from = i + 1;
    } else if (c === 13 || c === 10) {
      record.push(field + text.slice(from, i));
      onRecord(record);
      record = [];
      field = '';
      if (c === 13 && text.charCodeAt(i + 1) === 10) i++;
      from = i + 1;
    }
  }
  field += text.slice(from, n);
  if (field !== '' || record.length > 0) {
    record.push(field);
    onRecord(record);
  }
}

/**
 * The dialect of a CSV file, from its header names (trimmed and in lower case). Separate start
 * date and start time columns make an export of a tracker (a Duration column is not needed:
 * the end columns say as much); "Duration (h)" tells Clockify from Toggl Track. One of the two
 * start columns alone is taken as such an export too, so the missing one can be named.
 */
export function detectCsvFormat(header: readonly string[]): CsvDialect {
  const names = new Set(header);
  if (!names.has('start date') && !names.has('start time')) return 'generic';
  return names.has('duration (h)') ? 'clockify' : 'toggl';
}

/** The column a tracker export cannot do without, in the spelling of the export, or null. */
function missingStartColumn(header: readonly string[]): string | null {
  if (!header.includes('start date')) return 'Start date';
  if (!header.includes('start time')) return 'Start time';
  return null;
}

function requireStartColumns(header: readonly string[]): void {
  const missing = missingStartColumn(header);
  if (missing) throw new ImportFileError(`CSV must have a "${missing}" column.`);
}

/** The service takes finished entries only; a row without an end is refused here, in its words. */
export const noEndError = (n: number) => `Row ${n} has no end time; only finished entries can be imported.`;

/** Names the service refuses: empty once trimmed. */
const blankName = (name: string) => name.trim() === '';

type Cell = (row: readonly string[], name: string) => string;

function cellReader(header: readonly string[]): Cell {
  const index = new Map<string, number>();
  header.forEach((name, i) => {
    if (!index.has(name)) index.set(name, i);
  });
  return (row, name) => {
    const i = index.get(name);
    return i === undefined ? '' : (row[i] ?? '').trim();
  };
}

function entry(fields: Omit<ParsedEntry, 'valid' | 'links'> & { links?: ImportLink[] }): ParsedEntry {
  // Spelled out rather than spread: one object shape for every entry of a large file.
  return {
    row: fields.row,
    description: fields.description,
    projectName: fields.projectName,
    tagNames: fields.tagNames,
    billable: fields.billable,
    startTime: fields.startTime,
    endTime: fields.endTime,
    errors: fields.errors,
    links: fields.links ?? [],
    valid: fields.errors.length === 0,
  };
}

function splitNames(text: string, separator: RegExp | string): string[] {
  return text
    .split(separator)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

const readable = (text: string) => !Number.isNaN(Date.parse(text));

/** Reads one row of a CSV file by its header; `n` is the row's number in the file's terms. */
type RowReader = (row: readonly string[], n: number) => ParsedEntry;

export function parseGenericCsv(header: readonly string[], rows: readonly string[][]): ParsedEntry[] {
  const read = genericRowReader(header);
  return rows.map((row, i) => read(row, i + 2));
}

function genericRowReader(header: readonly string[]): RowReader {
  const cell = cellReader(header);
  const startColumn = header.includes('starttime') ? 'starttime' : header.includes('start_time') ? 'start_time' : null;
  if (!startColumn) throw new ImportFileError('CSV must have a "startTime" column.');
  const endColumn = header.includes('endtime') ? 'endtime' : 'end_time';
  return (row, n) => {
    const start = cell(row, startColumn);
    const end = cell(row, endColumn);
    const project = cell(row, 'project');
    const errors: string[] = [];
    if (!start) errors.push(`Row ${n}: Missing startTime`);
    else if (!readable(start)) errors.push(`Row ${n}: Invalid startTime`);
    if (end) {
      if (!readable(end)) errors.push(`Row ${n}: Invalid endTime`);
      else if (start && Date.parse(end) <= Date.parse(start)) errors.push(`Row ${n}: endTime must be after startTime`);
    } else errors.push(noEndError(n));
    return entry({
      row: n,
      description: cell(row, 'description'),
      projectName: project || null,
      tagNames: splitNames(cell(row, 'tags'), ';'),
      billable: cell(row, 'billable').toLowerCase() !== 'false',
      startTime: start,
      endTime: end || null,
      errors,
    });
  };
}

const isEmptyRow = (row: readonly string[]) => !row.some((c) => c.trim() !== '');
const nonEmptyRows = (rows: readonly string[][]) => rows.filter((row) => !isEmptyRow(row));

function taskDescription(cell: Cell, row: readonly string[]): string {
  const task = cell(row, 'task');
  const description = cell(row, 'description');
  return task && description ? `${task} - ${description}` : task || description;
}

const TWO_DIGITS = Array.from({ length: 100 }, (_, i) => String(i).padStart(2, '0'));
const THREE_DIGITS = Array.from({ length: 1000 }, (_, i) => String(i).padStart(3, '0'));
const DAY_MS = 86_400_000;
// Day and time-of-day texts already made: a large file's rows share few days and clock times,
// and one join of two shared halves is far less for the garbage collector than a fresh string
// built from a dozen pieces.
const dayTexts = new Map<number, string>();
const clockTexts = new Map<number, string>();

/** "YYYY-MM-DD" of a day counted from 1970-01-01 (proleptic Gregorian calendar, years 1970 to 9999). */
function dayText(days: number): string {
  let text = dayTexts.get(days);
  if (text === undefined) {
    // In 400-year eras that start on 1 March, so leap days come last.
    const z = days + 719_468;
    const era = Math.floor(z / 146_097);
    const dayOfEra = z - era * 146_097;
    const yearOfEra = Math.floor(
      (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36_524) - Math.floor(dayOfEra / 146_096)) / 365,
    );
    const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
    const m5 = Math.floor((5 * dayOfYear + 2) / 153);
    const day = dayOfYear - Math.floor((153 * m5 + 2) / 5) + 1;
    const month = m5 < 10 ? m5 + 3 : m5 - 9;
    const year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const d = TWO_DIGITS;
    text = `${d[Math.floor(year / 100)]}${d[year % 100]}-${d[month]}-${d[day]}`;
    if (dayTexts.size < 100_000) dayTexts.set(days, text);
  }
  return text;
}

/** "THH:MM:SS.mmmZ" of a time of day in milliseconds. */
function clockText(ms: number): string {
  let text = clockTexts.get(ms);
  if (text === undefined) {
    const hour = Math.floor(ms / 3_600_000);
    const minute = Math.floor((ms % 3_600_000) / 60_000);
    const second = Math.floor((ms % 60_000) / 1000);
    const d = TWO_DIGITS;
    text = `T${d[hour]}:${d[minute]}:${d[second]}.${THREE_DIGITS[ms % 1000]}Z`;
    if (clockTexts.size < 100_000) clockTexts.set(ms, text);
  }
  return text;
}

/**
 * What `new Date(ms).toISOString()` answers, several times faster: a large file has two
 * timestamps a row. Years 1970 to 9999 by arithmetic, any other instant by the platform.
 */
export function isoTimestamp(ms: number): string {
  if (!(ms >= 0 && ms < 253_402_300_800_000)) return new Date(ms).toISOString();
  const days = Math.floor(ms / DAY_MS);
  return dayText(days) + clockText(ms - days * DAY_MS);
}

/** The number in text[from, to) of decimal digits only, else -1. */
function digitsAt(text: string, from: number, to: number): number {
  let value = 0;
  for (let i = from; i < to; i++) {
    const digit = text.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

const daysInMonth = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

/**
 * The fields of "YYYY-MM-DD" at the start of date and "HH:MM:SS" from offset at of time, month
 * counted from 0, when both have that shape and every field is in range; else null. Years below
 * 100 give null too: Date and Date.UTC read them as 19xx, so those go the slow way.
 */
function clockFields(date: string, time: string, at: number): [number, number, number, number, number, number] | null {
  if (
    date.charCodeAt(4) !== 45 ||
    date.charCodeAt(7) !== 45 ||
    time.charCodeAt(at + 2) !== 58 ||
    time.charCodeAt(at + 5) !== 58
  )
    return null;
  const year = digitsAt(date, 0, 4);
  const month = digitsAt(date, 5, 7);
  const day = digitsAt(date, 8, 10);
  const hour = digitsAt(time, at, at + 2);
  const minute = digitsAt(time, at + 3, at + 5);
  const second = digitsAt(time, at + 6, at + 8);
  const inRange =
    year >= 100 &&
    month >= 1 &&
    month <= 12 &&
    day >= 1 &&
    (day <= 28 || day <= daysInMonth(year, month)) &&
    hour >= 0 &&
    hour <= 23 &&
    minute >= 0 &&
    minute <= 59 &&
    second >= 0 &&
    second <= 59;
  return inRange ? [year, month - 1, day, hour, minute, second] : null;
}

/**
 * "{date}T{time}" read as local time, as milliseconds since the epoch (NaN when unreadable),
 * exactly as Date.parse reads it. The usual shape, YYYY-MM-DD and HH:MM:SS with values in range,
 * is read digit by digit into the same local-time conversion; anything else goes to Date.parse.
 */
export function localMs(date: string, time: string): number {
  const fields = date.length === 10 && time.length === 8 ? clockFields(date, time, 0) : null;
  return fields ? new Date(...fields).getTime() : Date.parse(`${date}T${time}`);
}

/**
 * An ISO 8601 timestamp as milliseconds since the epoch, exactly as Date.parse reads it (NaN
 * when unreadable). The form the readers write, YYYY-MM-DDTHH:MM:SS.mmmZ with values in range,
 * is read digit by digit; anything else goes to Date.parse.
 */
export function instantMs(text: string): number {
  if (text.length === 24 && text.charCodeAt(10) === 84 && text.charCodeAt(19) === 46 && text.charCodeAt(23) === 90) {
    const fields = clockFields(text, text, 11);
    const milli = digitsAt(text, 20, 23);
    if (fields && milli >= 0) return Date.UTC(...fields, milli);
  }
  return Date.parse(text);
}

export function parseTogglCsv(header: readonly string[], rows: readonly string[][]): ParsedEntry[] {
  const read = togglRowReader(header);
  return nonEmptyRows(rows).map((row, i) => read(row, i + 2));
}

function togglRowReader(header: readonly string[]): RowReader {
  requireStartColumns(header);
  const cell = cellReader(header);
  return (row, n) => {
    const errors: string[] = [];
    const startDate = cell(row, 'start date');
    const startClock = cell(row, 'start time');
    let start = '';
    let startMs = NaN;
    if (!startDate || !startClock) {
      errors.push(`Row ${n}: Missing start date/time`);
    } else {
      startMs = localMs(startDate, startClock);
      if (Number.isNaN(startMs)) errors.push(`Row ${n}: Invalid start date/time`);
      else start = isoTimestamp(startMs);
    }
    let end: string | null = null;
    const endDate = cell(row, 'end date');
    const endClock = cell(row, 'end time');
    if (endDate && endClock) {
      const endMs = localMs(endDate, endClock);
      if (Number.isNaN(endMs)) errors.push(`Row ${n}: Invalid end date/time`);
      else {
        end = isoTimestamp(endMs);
        if (start && endMs <= startMs) errors.push(`Row ${n}: End time must be after start time`);
      }
    } else errors.push(noEndError(n));
    const project = cell(row, 'project');
    return entry({
      row: n,
      description: taskDescription(cell, row),
      projectName: project || null,
      tagNames: splitNames(cell(row, 'tags'), ','),
      billable: cell(row, 'billable').toLowerCase() === 'yes',
      startTime: start,
      endTime: end,
      errors,
    });
  };
}

const SLASH_DATE = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/;
const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const CLOCK = /^(\d{1,2}):(\d{2}):(\d{2})(?:\s*(AM|PM))?$/i;

/** Day first or month first, from the evidence in every start and end date of the rows. */
export function detectDateOrder(dates: readonly string[]): DateOrder {
  let dayFirst = false;
  let monthFirst = false;
  for (const d of dates) {
    const m = SLASH_DATE.exec(d);
    if (!m) continue;
    if (Number(m[1]) > 12) dayFirst = true;
    if (Number(m[2]) > 12) monthFirst = true;
  }
  if (dayFirst) return 'dmy';
  if (monthFirst) return 'mdy';
  return 'dmy';
}

/** A date (YYYY-MM-DD or D/M/YYYY in `order`) and a 12- or 24-hour time as a UTC ISO 8601 timestamp. */
export function parseClockifyDateTime(date: string, time: string, order: DateOrder): string | null {
  if (!date || !time) return null;
  let year: number, month: number, day: number;
  const iso = ISO_DATE.exec(date);
  const slash = SLASH_DATE.exec(date);
  if (iso) {
    [year, month, day] = [Number(iso[1]), Number(iso[2]), Number(iso[3])];
  } else if (slash) {
    const [a, b] = [Number(slash[1]), Number(slash[2])];
    year = Number(slash[3]);
    [day, month] = order === 'dmy' ? [a, b] : [b, a];
  } else {
    return null;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const clock = CLOCK.exec(time);
  if (!clock) return null;
  let hour = Number(clock[1]);
  const meridiem = clock[4]?.toUpperCase();
  if (meridiem === 'PM' && hour !== 12) hour += 12;
  if (meridiem === 'AM' && hour === 12) hour = 0;
  const local = new Date(year, month - 1, day, hour, Number(clock[2]), Number(clock[3]));
  // Years below 100 would otherwise be read as 19xx.
  local.setFullYear(year);
  return Number.isNaN(local.getTime()) ? null : local.toISOString();
}

export function parseClockifyCsv(
  header: readonly string[],
  rows: readonly string[][],
  dateOrder?: DateOrder,
): ParsedEntry[] {
  requireStartColumns(header);
  const cell = cellReader(header);
  const order = dateOrder ?? detectDateOrder(rows.flatMap((row) => [cell(row, 'start date'), cell(row, 'end date')]));
  return nonEmptyRows(rows).map((row, i) => {
    const n = i + 2;
    const errors: string[] = [];
    const start = parseClockifyDateTime(cell(row, 'start date'), cell(row, 'start time'), order);
    if (!start) errors.push(`Row ${n}: Missing or invalid start date/time`);
    let end: string | null = null;
    const endDate = cell(row, 'end date');
    const endClock = cell(row, 'end time');
    if (endDate && endClock) {
      end = parseClockifyDateTime(endDate, endClock, order);
      if (!end) errors.push(`Row ${n}: Invalid end date/time`);
      else if (start && Date.parse(end) <= Date.parse(start))
        errors.push(`Row ${n}: End time must be after start time`);
    } else errors.push(noEndError(n));
    const project = cell(row, 'project');
    return entry({
      row: n,
      description: taskDescription(cell, row),
      projectName: project || null,
      tagNames: splitNames(cell(row, 'tags'), /[,;]/),
      billable: cell(row, 'billable').toLowerCase() === 'yes',
      startTime: start ?? '',
      endTime: end,
      errors,
    });
  });
}

const asText = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
const filled = (v: unknown) => asText(v) !== '';

function readLinks(value: unknown): ImportLink[] {
  if (!Array.isArray(value)) return [];
  const out: ImportLink[] = [];
  for (const item of value) {
    if (!item || typeof item !== 'object') continue;
    const l = item as Record<string, unknown>;
    if (![l.integrationId, l.instanceId, l.externalIssueId, l.externalIssueKey].every(filled)) continue;
    out.push({
      integrationId: asText(l.integrationId),
      instanceId: asText(l.instanceId),
      externalIssueId: asText(l.externalIssueId),
      externalIssueKey: asText(l.externalIssueKey),
      externalIssueTitle: asText(l.externalIssueTitle),
      externalIssueUrl: asText(l.externalIssueUrl),
      externalProjectName:
        l.externalProjectName === undefined || l.externalProjectName === null ? null : asText(l.externalProjectName),
      activityId: typeof l.activityId === 'number' ? l.activityId : null,
    });
  }
  return out;
}

/** Whether any element of a JSON file (already known to be an array) has a billable field. */
function jsonSaysBillable(text: string): boolean {
  // Parsed a second time rather than threaded through the reader: JSON files are small beside
  // the CSV exports, and the reader stays a plain text-to-entries function.
  const data = JSON.parse(text) as unknown[];
  return data.some((e) => !!e && typeof e === 'object' && (e as Record<string, unknown>).billable !== undefined);
}

export function parseJsonEntries(text: string): ParsedEntry[] {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new ImportFileError('Invalid JSON file.');
  }
  if (!Array.isArray(data)) throw new ImportFileError('JSON file must contain an array of entries.');
  return data.map((element, i) => {
    const n = i + 1;
    const o = element && typeof element === 'object' ? (element as Record<string, unknown>) : {};
    const start = asText(o.startTime);
    const end = asText(o.endTime);
    const errors: string[] = [];
    if (!start) errors.push(`Row ${n}: Missing startTime`);
    else if (!readable(start)) errors.push(`Row ${n}: Invalid startTime`);
    if (end) {
      if (!readable(end)) errors.push(`Row ${n}: Invalid endTime`);
      else if (start && Date.parse(end) <= Date.parse(start)) errors.push(`Row ${n}: endTime must be after startTime`);
    } else errors.push(noEndError(n));
    const projectName = filled(o.project) ? asText(o.project) : null;
    if (projectName !== null && blankName(projectName)) errors.push(`Row ${n}: Project name is blank`);
    const tagNames = Array.isArray(o.tags) ? o.tags.map(asText) : [];
    if (tagNames.some(blankName)) errors.push(`Row ${n}: A tag name is blank`);
    return entry({
      row: n,
      description: asText(o.description),
      projectName,
      tagNames,
      billable: o.billable !== false,
      startTime: start,
      endTime: end || null,
      links: readLinks(o.links),
      errors,
    });
  });
}

export interface ParseResult {
  entries: ParsedEntry[];
  format: DetectedFormat;
  /** Whether the file says which entries are billable at all (a column, or the field in JSON). */
  billableColumn: boolean;
}

/**
 * Reads a file's whole text by its extension; whole-file failures throw `ImportFileError`. The
 * format is told to `onFormat` as soon as it is known, so a file refused later still shows it.
 * `onEntry` is handed each entry, in order, as soon as it is read (Toggl and generic CSV rows
 * while the file is still being read, the others at the end), so a caller can pass them on early.
 */
export function parseText(
  fileName: string,
  text: string,
  dateOrder?: DateOrder,
  onFormat?: (format: DetectedFormat) => void,
  onEntry?: (entry: ParsedEntry) => void,
): ParseResult {
  const result = readText(fileName, text, dateOrder, onFormat, onEntry);
  if (onEntry && !streamed(result.format)) for (const e of result.entries) onEntry(e);
  return result;
}

const streamed = (format: DetectedFormat) => format === 'csv-toggl' || format === 'csv-generic';

function readText(
  fileName: string,
  text: string,
  dateOrder: DateOrder | undefined,
  onFormat: ((format: DetectedFormat) => void) | undefined,
  onEntry: ((entry: ParsedEntry) => void) | undefined,
): ParseResult {
  const ext = fileExtension(fileName);
  if (ext === 'json') {
    onFormat?.('json');
    const entries = parseJsonEntries(text);
    return { entries, format: 'json', billableColumn: jsonSaysBillable(text) };
  }
  if (ext !== 'csv') throw new ImportFileError('Unsupported file format. Please use .csv or .json files.');
  // Rows are read as the tokenizer hands them over and then dropped: holding every record of a
  // large file until the end cost more in garbage collection than the reading itself. Clockify
  // rows are the exception, their date order is judged from all of them first.
  const csv: { header: string[] | null; dialect: CsvDialect; take: ((row: string[]) => void) | null } = {
    header: null,
    dialect: 'generic',
    take: null,
  };
  const entries: ParsedEntry[] = [];
  const clockifyRows: string[][] = [];
  const add = onEntry
    ? (e: ParsedEntry) => {
        entries.push(e);
        onEntry(e);
      }
    : (e: ParsedEntry) => entries.push(e);
  eachCsvRecord(text.startsWith('\uFEFF') ? text.slice(1) : text, (record) => {
    if (!csv.header) {
      csv.header = record.map((name) => name.trim().toLowerCase());
      return;
    }
    if (!csv.take) {
      csv.dialect = detectCsvFormat(csv.header);
      onFormat?.(`csv-${csv.dialect}`);
      csv.take = rowTaker(csv.dialect, csv.header, add, clockifyRows);
    }
    csv.take(record);
  });
  if (!csv.header || !csv.take) throw new ImportFileError('CSV file is empty or has no data rows.');
  const billableColumn = csv.header.includes('billable');
  if (csv.dialect === 'clockify')
    return { entries: parseClockifyCsv(csv.header, clockifyRows, dateOrder), format: 'csv-clockify', billableColumn };
  return { entries, format: `csv-${csv.dialect}`, billableColumn };
}

/** What parseText does with each data row of a CSV file of the dialect. */
function rowTaker(
  dialect: CsvDialect,
  header: readonly string[],
  add: (entry: ParsedEntry) => void,
  clockifyRows: string[][],
): (row: string[]) => void {
  if (dialect === 'clockify') return (row) => clockifyRows.push(row);
  // Generic rows are numbered as they stand in the file; Toggl rows skip empty rows in their numbering.
  let n = 2;
  if (dialect === 'generic') {
    const read = genericRowReader(header);
    return (row) => add(read(row, n++));
  }
  const read = togglRowReader(header);
  return (row) => {
    if (!isEmptyRow(row)) add(read(row, n++));
  };
}
