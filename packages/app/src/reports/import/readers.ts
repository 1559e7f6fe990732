// Turns a chosen file's text into parsed entries, each with its own errors. Pure: it runs in the
// parsing worker and in tests alike; nothing here touches the page or the network.

export interface ImportLink {
  integrationId: string;
  instanceId: string;
  externalIssueId: string;
  externalIssueKey: string;
  externalIssueTitle: string;
  externalIssueUrl: string;
  externalProjectName: string | null;
  activityId: number | null;
}

export interface ParsedEntry {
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
  // Runs of ordinary characters are taken as slices rather than one character at a time: a
  // 10 MB file is ten million characters.
  const records: string[][] = [];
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
      records.push(record);
      record = [];
      field = '';
      if (c === 13 && text.charCodeAt(i + 1) === 10) i++;
      from = i + 1;
    }
  }
  field += text.slice(from, n);
  if (field !== '' || record.length > 0) {
    record.push(field);
    records.push(record);
  }
  return records;
}

/** The dialect of a CSV file, from its header names (trimmed and in lower case). */
export function detectCsvFormat(header: readonly string[]): CsvDialect {
  const names = new Set(header);
  if (names.has('duration (h)') && names.has('start date') && names.has('start time')) return 'clockify';
  if (names.has('duration') && names.has('start date') && names.has('start time')) return 'toggl';
  return 'generic';
}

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
  return { ...fields, links: fields.links ?? [], valid: fields.errors.length === 0 };
}

function splitNames(text: string, separator: RegExp | string): string[] {
  return text
    .split(separator)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

const readable = (text: string) => !Number.isNaN(Date.parse(text));

export function parseGenericCsv(header: readonly string[], rows: readonly string[][]): ParsedEntry[] {
  const cell = cellReader(header);
  const startColumn = header.includes('starttime') ? 'starttime' : header.includes('start_time') ? 'start_time' : null;
  if (!startColumn) throw new ImportFileError('CSV must have a "startTime" column.');
  const endColumn = header.includes('endtime') ? 'endtime' : 'end_time';
  return rows.map((row, i) => {
    const n = i + 2;
    const start = cell(row, startColumn);
    const end = cell(row, endColumn);
    const project = cell(row, 'project');
    const errors: string[] = [];
    if (!start) errors.push(`Row ${n}: Missing startTime`);
    else if (!readable(start)) errors.push(`Row ${n}: Invalid startTime`);
    if (end) {
      if (!readable(end)) errors.push(`Row ${n}: Invalid endTime`);
      else if (start && Date.parse(end) <= Date.parse(start)) errors.push(`Row ${n}: endTime must be after startTime`);
    }
    return entry({
      description: cell(row, 'description'),
      projectName: project || null,
      tagNames: splitNames(cell(row, 'tags'), ';'),
      billable: cell(row, 'billable').toLowerCase() !== 'false',
      startTime: start,
      endTime: end || null,
      errors,
    });
  });
}

const nonEmptyRows = (rows: readonly string[][]) => rows.filter((row) => row.some((c) => c.trim() !== ''));

function taskDescription(cell: Cell, row: readonly string[]): string {
  const task = cell(row, 'task');
  const description = cell(row, 'description');
  return task && description ? `${task} - ${description}` : task || description;
}

/** "{date}T{time}" read as local time, as a UTC ISO 8601 timestamp; null when unreadable. */
function localIso(date: string, time: string): string | null {
  const ms = Date.parse(`${date}T${time}`);
  return Number.isNaN(ms) ? null : new Date(ms).toISOString();
}

export function parseTogglCsv(header: readonly string[], rows: readonly string[][]): ParsedEntry[] {
  const cell = cellReader(header);
  return nonEmptyRows(rows).map((row, i) => {
    const n = i + 2;
    const errors: string[] = [];
    const startDate = cell(row, 'start date');
    const startClock = cell(row, 'start time');
    let start = '';
    if (!startDate || !startClock) {
      errors.push(`Row ${n}: Missing start date/time`);
    } else {
      const iso = localIso(startDate, startClock);
      if (iso) start = iso;
      else errors.push(`Row ${n}: Invalid start date/time`);
    }
    let end: string | null = null;
    const endDate = cell(row, 'end date');
    const endClock = cell(row, 'end time');
    if (endDate && endClock) {
      end = localIso(endDate, endClock);
      if (!end) errors.push(`Row ${n}: Invalid end date/time`);
      else if (start && Date.parse(end) <= Date.parse(start))
        errors.push(`Row ${n}: End time must be after start time`);
    }
    const project = cell(row, 'project');
    return entry({
      description: taskDescription(cell, row),
      projectName: project || null,
      tagNames: splitNames(cell(row, 'tags'), ','),
      billable: cell(row, 'billable').toLowerCase() === 'yes',
      startTime: start,
      endTime: end,
      errors,
    });
  });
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
    }
    const project = cell(row, 'project');
    return entry({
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
    }
    return entry({
      description: asText(o.description),
      projectName: filled(o.project) ? asText(o.project) : null,
      tagNames: Array.isArray(o.tags) ? o.tags.map(asText) : [],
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
}

/**
 * Reads a file's whole text by its extension; whole-file failures throw `ImportFileError`. The
 * format is told to `onFormat` as soon as it is known, so a file refused later still shows it.
 */
export function parseText(
  fileName: string,
  text: string,
  dateOrder?: DateOrder,
  onFormat?: (format: DetectedFormat) => void,
): ParseResult {
  const ext = fileExtension(fileName);
  if (ext === 'json') {
    onFormat?.('json');
    return { entries: parseJsonEntries(text), format: 'json' };
  }
  if (ext !== 'csv') throw new ImportFileError('Unsupported file format. Please use .csv or .json files.');
  const records = parseCsv(text.startsWith('\uFEFF') ? text.slice(1) : text);
  if (records.length < 2) throw new ImportFileError('CSV file is empty or has no data rows.');
  const header = records[0]!.map((name) => name.trim().toLowerCase());
  const rows = records.slice(1);
  const dialect = detectCsvFormat(header);
  onFormat?.(`csv-${dialect}`);
  const entries =
    dialect === 'clockify'
      ? parseClockifyCsv(header, rows, dateOrder)
      : dialect === 'toggl'
        ? parseTogglCsv(header, rows)
        : parseGenericCsv(header, rows);
  return { entries, format: `csv-${dialect}` };
}
