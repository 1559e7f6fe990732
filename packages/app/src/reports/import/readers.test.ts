import { describe, expect, it } from 'vitest';
import {
  checkFile,
  detectCsvFormat,
  detectDateOrder,
  instantMs,
  isoTimestamp,
  localMs,
  parseClockifyDateTime,
  parseCsv,
  noEndError,
  parseText,
  type ParsedEntry,
} from './readers';

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s).toISOString();

function failure(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    return (e as Error).message;
  }
  return 'no failure';
}

describe('file checks', () => {
  it.each([
    ['hours.CSV', 100, null],
    ['export.json', 10 * 1024 * 1024, null],
    ['export.json', 10 * 1024 * 1024 + 1, 'File is too large. Maximum size is 10 MB.'],
    ['hours.xlsx', 10, 'Please select a .csv or .json file.'],
    ['csv', 10, 'Please select a .csv or .json file.'],
  ])('%s of %i bytes', (name, size, message) => {
    expect(checkFile({ name, size })).toBe(message);
  });

  it('whole-file failures carry their message', () => {
    expect(failure(() => parseText('a.txt', 'x'))).toBe('Unsupported file format. Please use .csv or .json files.');
    expect(failure(() => parseText('a.csv', 'startTime\n'))).toBe('CSV file is empty or has no data rows.');
    expect(failure(() => parseText('a.csv', 'when,description\n2026-01-01,x'))).toBe(
      'CSV must have a "startTime" column.',
    );
    expect(failure(() => parseText('a.json', '[{'))).toBe('Invalid JSON file.');
    expect(failure(() => parseText('a.json', '{"entries":[]}'))).toBe('JSON file must contain an array of entries.');
  });
});

describe('parseCsv', () => {
  it.each([
    [
      'a,b\n1,2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'a,b\r\n1,2\r\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    ['a\r1\r\n\r\n', [['a'], ['1'], ['']]],
    ['"x, ""y""\nz",2\n', [['x, "y"\nz', '2']]],
    ['ab"c,d"e,f', [['abc,de', 'f']]],
    [' a , b ', [[' a ', ' b ']]],
    ['a,\n', [['a', '']]],
    ['', []],
  ])('%j', (text, records) => {
    expect(parseCsv(text)).toEqual(records);
  });
});

describe('dialects and date orders', () => {
  it.each([
    [['start date', 'start time', 'duration'], 'toggl'],
    [['start date', 'start time', 'duration', 'duration (h)'], 'clockify'],
    [['start date', 'start time', 'duration (h)'], 'clockify'],
    [['start date', 'start time', 'end date', 'end time'], 'toggl'],
    [['start date', 'duration'], 'toggl'],
    [['start time', 'duration (h)'], 'clockify'],
    [['start', 'duration'], 'generic'],
    [['starttime', 'duration'], 'generic'],
  ])('%j is %s', (header, dialect) => {
    expect(detectCsvFormat(header)).toBe(dialect);
  });

  it('a header in any letter case with spaces around the names is recognised', () => {
    const text = ' Start Date ,START TIME, Duration ,Description\n2026-03-01,09:00:00,01:00:00,x';
    expect(parseText('t.csv', text).format).toBe('csv-toggl');
  });

  it.each([
    [['03/04/2026', '25/04/2026'], 'dmy'],
    [['03/04/2026', '04/25/2026'], 'mdy'],
    [['03/04/2026'], 'dmy'],
    [['2026-04-25', ''], 'dmy'],
    [['13/25/2026'], 'dmy'],
  ])('%j reads %s', (dates, order) => {
    expect(detectDateOrder(dates)).toBe(order);
  });

  it.each([
    ['2026-04-03', '12:30:00 AM', 'dmy', local(2026, 4, 3, 0, 30)],
    ['2026-04-03', '12:30:00 PM', 'dmy', local(2026, 4, 3, 12, 30)],
    ['2026-04-03', '1:05:09 pm', 'dmy', local(2026, 4, 3, 13, 5, 9)],
    ['03/04/2026', '17:00:00', 'dmy', local(2026, 4, 3, 17)],
    ['03/04/2026', '17:00:00', 'mdy', local(2026, 3, 4, 17)],
    ['03/04/2026', '17:00', 'dmy', null],
    ['13/13/2026', '10:00:00', 'dmy', null],
    ['32/01/2026', '10:00:00', 'dmy', null],
    ['2026.04.03', '10:00:00', 'dmy', null],
    ['', '10:00:00', 'dmy', null],
  ] as const)('%s %s (%s)', (date, time, order, expected) => {
    expect(parseClockifyDateTime(date, time, order)).toBe(expected);
  });
});

const TOGGL_HEADER =
  'User,Email,Client,Project,Task,Description,Billable,Start date,Start time,End date,End time,Duration,Tags,Amount (EUR)';

describe('Toggl Track files', () => {
  const text =
    '\uFEFF' +
    TOGGL_HEADER +
    '\r\n' +
    'Ann,ann@example.org,Acme Inc,Acme,Design,"Logo, ""v2""",Yes,2026-03-02,09:00:00,2026-03-02,10:30:00,01:30:00,"client, urgent",150.00\r\n' +
    ',,,,,,,,,,,,,\r\n' +
    'Ann,ann@example.org,,,,Reading,No,2026-03-03,08:00:00,2026-03-03,07:00:00,00:00:00,,0\r\n' +
    'Ann,ann@example.org,,,,,No,,08:00:00,,,,,0\r\n' +
    'Ann,ann@example.org,,,,Bad,no,2026-03-04,25:99:00,2026-03-04,x,,,0\r\n\r\n';

  it('reads every field and every row error; a byte-order mark changes nothing', () => {
    const { entries, format } = parseText('toggl.csv', text);
    expect(format).toBe('csv-toggl');
    expect(parseText('toggl.csv', text.slice(1)).entries).toEqual(entries);
    expect(entries).toHaveLength(4);
    expect(entries[0]).toEqual<ParsedEntry>({
      row: 2,
      description: 'Design - Logo, "v2"',
      projectName: 'Acme',
      tagNames: ['client', 'urgent'],
      billable: true,
      startTime: local(2026, 3, 2, 9),
      endTime: local(2026, 3, 2, 10, 30),
      links: [],
      errors: [],
      valid: true,
    });
    // The all-empty row is dropped before numbering.
    expect(entries[1]!.errors).toEqual(['Row 3: End time must be after start time']);
    expect(entries[1]!.billable).toBe(false);
    expect(entries[2]!.errors).toEqual(['Row 4: Missing start date/time', noEndError(4)]);
    expect(entries[3]!.errors).toEqual(['Row 5: Invalid start date/time', 'Row 5: Invalid end date/time']);
  });
});

describe('Toggl timestamps read without Date.parse', () => {
  // The fast reading must answer exactly what Date.parse and toISOString answer, in this zone
  // (Europe/Prague, see vitest.config.ts) with its daylight saving changes.
  it.each([
    ['2024-03-31', '02:30:00', 'in the hour skipped in spring'],
    ['2024-10-27', '02:30:00', 'in the hour that happens twice in autumn'],
    ['2024-10-27', '01:59:59', 'just before'],
    ['2024-02-29', '12:00:00', 'a leap day'],
    ['2023-02-29', '12:00:00', 'no leap day that year'],
    ['2024-04-31', '12:00:00', 'day 31 of a 30-day month'],
    ['2024-00-10', '12:00:00', 'month 0'],
    ['2024-13-10', '12:00:00', 'month 13'],
    ['2024-05-00', '12:00:00', 'day 0'],
    ['0099-05-01', '12:00:00', 'a year below 100'],
    ['1899-12-31', '23:59:59', 'before 1900'],
    ['9999-12-31', '23:59:59', 'the last ISO year'],
    ['2024-05-01', '24:00:00', 'hour 24'],
    ['2024-05-01', '23:60:00', 'minute 60'],
    ['2024-05-01', '23:59:60', 'second 60'],
    ['2024-5-01', '12:00:00', 'a one-digit month'],
    ['2024/05/01', '12:00:00', 'slashes'],
    ['2024-05-01', '8:00:00', 'a one-digit hour'],
    ['2024-05-01', '08:00', 'no seconds'],
    ['2024-05-01', '08:00:00.250', 'milliseconds'],
    ['2024-05-01', '08:00:0x', 'a letter'],
    ['+02024-05-01', '08:00:00', 'an expanded year'],
  ])('%s %s (%s)', (date, time) => {
    expect(localMs(date, time)).toBe(Date.parse(`${date}T${time}`));
  });

  it('every 97 minutes over two years reads as Date.parse does', () => {
    const wrong: string[] = [];
    const two = (v: number) => String(v).padStart(2, '0');
    for (let t = Date.UTC(2023, 0, 1); t < Date.UTC(2025, 0, 1); t += 97 * 60_000) {
      const d = new Date(t);
      const date = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
      const time = `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
      if (localMs(date, time) !== Date.parse(`${date}T${time}`)) wrong.push(`${date} ${time}`);
    }
    expect(wrong).toEqual([]);
  });

  it.each([
    -1, 0, 1, 951_782_400_000, 951_868_799_999, 4_107_542_400_000, 253_402_300_799_999, 253_402_300_800_000,
    -62_198_755_200_000, 1_718_000_000_123,
  ])('%i ms as an ISO timestamp', (ms) => {
    expect(isoTimestamp(ms)).toBe(new Date(ms).toISOString());
  });

  it('every day from 1970 to 2400 and a spread of times of day as an ISO timestamp', () => {
    const wrong: number[] = [];
    for (let ms = 0; ms < Date.UTC(2400, 0, 1); ms += 86_400_000 + 3_723_017)
      if (isoTimestamp(ms) !== new Date(ms).toISOString()) wrong.push(ms);
    expect(wrong).toEqual([]);
  });
});

describe('ISO timestamps read without Date.parse', () => {
  it.each([
    '2024-05-01T08:00:00.000Z',
    '2024-02-29T23:59:59.999Z',
    '2023-02-29T12:00:00.000Z',
    '2024-04-31T12:00:00.000Z',
    '2024-13-01T12:00:00.000Z',
    '2024-05-01T24:00:00.000Z',
    '2024-05-01T23:60:00.000Z',
    '0099-05-01T12:00:00.000Z',
    '1969-12-31T23:59:59.999Z',
    '9999-12-31T23:59:59.999Z',
    '2024-05-01T08:00:00.00xZ',
    '2024-05-01 08:00:00.000Z',
    '2024-05-01T08:00:00.000+',
    '2024-05-01T08:00:00Z',
    '2024-05-01T08:00:00.000',
    '+002024-05-01T08:00:00.000Z',
    'soon',
  ])('%s', (text) => {
    expect(instantMs(text)).toBe(Date.parse(text));
  });
});

describe('CSV records read one at a time', () => {
  it('the same entries from line ends CRLF, LF or CR, with or without a byte-order mark', () => {
    const rows = [
      TOGGL_HEADER,
      'Ann,,,Acme,,"Two\r\nlines",Yes,2026-03-02,09:00:00,2026-03-02,10:30:00,,"a, b",0',
      ',,,,,,,,,,,,,',
      'Ann,,,,,"quoted ""end""",No,2026-03-03,08:00:00,2026-03-03,09:00:00,,,0',
    ];
    const crlf = parseText('t.csv', rows.join('\r\n')).entries;
    expect(crlf.map((e) => e.description)).toEqual(['Two\r\nlines', 'quoted "end"']);
    expect(crlf[1]!.startTime).toBe(local(2026, 3, 3, 8));
    for (const text of [rows.join('\n') + '\n', rows.join('\r') + '\r\n', '\uFEFF' + rows.join('\r\n') + '\r\n'])
      expect(parseText('t.csv', text).entries).toEqual(crlf);
  });

  it('every entry is handed over once and in order, whichever the format', () => {
    const files: [string, string][] = [
      ['t.csv', `${TOGGL_HEADER}\nAnn,,,,,a,Yes,2026-03-02,09:00:00,,,,,0\n,,,\nAnn,,,,,b,No,x,09:00:00,,,,,0`],
      ['g.csv', 'startTime,description\n2026-01-01T10:00:00Z,a\n\nsoon,b'],
      ['c.csv', `${CLOCKIFY_HEADER}\n${clockifyRow('13/02/2026', '13/02/2026')}\n${clockifyRow('x', 'x')}`],
      ['j.json', '[{"startTime":"2026-01-01T10:00:00Z"},{"description":"b"}]'],
    ];
    for (const [name, text] of files) {
      const handed: ParsedEntry[] = [];
      const { entries } = parseText(name, text, undefined, undefined, (e) => handed.push(e));
      expect(entries.length, name).toBeGreaterThan(1);
      expect(handed, name).toEqual(entries);
    }
  });

  it('a header alone is an empty file, whatever its columns', () => {
    for (const text of [TOGGL_HEADER, TOGGL_HEADER + '\r\n', 'when,description\n'])
      expect(failure(() => parseText('a.csv', text))).toBe('CSV file is empty or has no data rows.');
  });
});

const CLOCKIFY_HEADER =
  '"Project","Client","Description","Task","User","Group","Email","Tags","Billable","Start Date","Start Time","End Date","End Time","Duration (h)","Duration (decimal)","Billable Rate (USD)","Billable Amount (USD)"';

function clockifyRow(start: string, end: string, startTime = '09:00:00 AM', endTime = '10:00:00 AM') {
  return `"Web","Acme","Build","","Ann","","ann@example.org","a; b,c","Yes","${start}","${startTime}","${end}","${endTime}","01:00:00","1.00","50.00","50.00"`;
}

describe('Clockify files', () => {
  it.each([
    ['day first by evidence', ['03/04/2026', '25/04/2026'], undefined, [local(2026, 4, 3, 9), local(2026, 4, 25, 9)]],
    ['month first by evidence', ['03/04/2026', '04/25/2026'], undefined, [local(2026, 3, 4, 9), local(2026, 4, 25, 9)]],
    ['no evidence reads day first', ['03/04/2026'], undefined, [local(2026, 4, 3, 9)]],
    ['a chosen order wins', ['03/04/2026'], 'mdy' as const, [local(2026, 3, 4, 9)]],
  ])('%s', (_what, dates, order, starts) => {
    const text = [CLOCKIFY_HEADER, ...dates.map((d) => clockifyRow(d, d))].join('\n');
    const { entries, format } = parseText('clockify.csv', text, order);
    expect(format).toBe('csv-clockify');
    expect(entries.map((e) => e.startTime)).toEqual(starts);
    expect(entries[0]).toMatchObject({
      description: 'Build',
      projectName: 'Web',
      tagNames: ['a', 'b', 'c'],
      billable: true,
    });
  });

  it('row errors', () => {
    const text = [
      CLOCKIFY_HEADER,
      clockifyRow('2026-04-03', '2026-04-03', '9:00', '10:00:00 AM'),
      clockifyRow('2026-04-03', '2026-04-03', '09:00:00 AM', '08:00:00 AM'),
      clockifyRow('2026-04-03', '2026-04-03', '09:00:00 AM', 'late'),
      clockifyRow('2026-04-03', '', '09:00:00 AM', '10:00:00 AM'),
    ].join('\n');
    const { entries } = parseText('c.csv', text);
    expect(entries.map((e) => e.errors)).toEqual([
      ['Row 2: Missing or invalid start date/time'],
      ['Row 3: End time must be after start time'],
      ['Row 4: Invalid end date/time'],
      [noEndError(5)],
    ]);
    expect(entries[0]!.startTime).toBe('');
    expect(entries[3]!.endTime).toBeNull();
  });
});

describe('generic CSV files', () => {
  it('reads columns by name, keeps empty middle rows and checks the times', () => {
    const text = [
      'startTime,endTime,description,project,tags,billable',
      '2026-03-01T09:00:00Z,2026-03-01T10:00:00Z,One,P, a ; ;b ,No',
      '',
      '2026-03-01T09:00:00Z,,Two,,,FALSE',
      'soon,later,,,,',
      '2026-03-01T09:00:00Z,2026-03-01T08:00:00Z,,,,',
      '',
    ].join('\n');
    const { entries, format } = parseText('mine.csv', text);
    expect(format).toBe('csv-generic');
    expect(entries.map((e) => e.errors)).toEqual([
      [],
      ['Row 3: Missing startTime', noEndError(3)],
      [noEndError(4)],
      ['Row 5: Invalid startTime', 'Row 5: Invalid endTime'],
      ['Row 6: endTime must be after startTime'],
    ]);
    expect(entries[0]).toMatchObject({
      projectName: 'P',
      tagNames: ['a', 'b'],
      billable: true,
      startTime: '2026-03-01T09:00:00Z',
    });
    expect(entries[2]).toMatchObject({ projectName: null, endTime: null, billable: false });
  });

  it('takes start_time and end_time when the camel-case names are missing', () => {
    const { entries } = parseText('m.csv', 'start_time,end_time\n2026-03-01T09:00:00Z,2026-03-01T08:00:00Z');
    expect(entries[0]!.errors).toEqual(['Row 2: endTime must be after startTime']);
  });
});

describe('JSON files', () => {
  it('reads our own export back, links included', () => {
    const exported = [
      {
        description: 'Review',
        project: 'Acme',
        tags: ['x', 'y'],
        billable: false,
        startTime: '2026-03-01T09:00:00.000Z',
        endTime: '2026-03-01T10:00:00.000Z',
        duration: 3600,
        links: [
          {
            integrationId: 'tracker',
            instanceId: 'inst-1',
            externalIssueId: '42',
            externalIssueKey: '#42',
            externalIssueTitle: 'Fix',
            externalIssueUrl: 'http://127.0.0.1/issues/42',
            externalProjectName: null,
            activityId: 9,
          },
          { integrationId: 'tracker', instanceId: 'inst-1', externalIssueId: '43' },
        ],
      },
      { startTime: '2026-03-02T09:00:00.000Z', endTime: null, project: '', tags: 'x' },
      { startTime: 'yesterday', endTime: '2026-03-01T08:00:00Z' },
      { description: 'no start' },
      { startTime: '2026-03-02T09:00:00Z', endTime: '2026-03-02T08:00:00Z' },
    ];
    const { entries, format } = parseText('time-entries.json', JSON.stringify(exported, null, 2));
    expect(format).toBe('json');
    expect(entries[0]).toMatchObject({
      description: 'Review',
      projectName: 'Acme',
      tagNames: ['x', 'y'],
      billable: false,
    });
    expect(entries[0]!.links).toEqual([exported[0]!.links![0]]);
    expect(entries[1]).toMatchObject({
      description: '',
      projectName: null,
      tagNames: [],
      billable: true,
      endTime: null,
      errors: [noEndError(2)],
      valid: false,
    });
    expect(entries.slice(2).map((e) => e.errors)).toEqual([
      ['Row 3: Invalid startTime'],
      ['Row 4: Missing startTime', noEndError(4)],
      ['Row 5: endTime must be after startTime'],
    ]);
  });
});

describe('rows the service would refuse are errors already in the preview', () => {
  it.each([
    [
      'a custom CSV with the columns the format card names',
      'mine.csv',
      'startTime,description,project,tags\n2026-03-01T09:00:00Z,Write,Acme,a;b',
      2,
    ],
    [
      'a Toggl file with a running entry',
      'toggl.csv',
      `${TOGGL_HEADER}\nAnn,a@x.org,,Acme,,Running,Yes,2026-03-02,09:00:00,,,,,0`,
      2,
    ],
    [
      'a Toggl file with only one half of the end',
      'toggl.csv',
      `${TOGGL_HEADER}\nAnn,a@x.org,,Acme,,Half,Yes,2026-03-02,09:00:00,2026-03-02,,,,0`,
      2,
    ],
    [
      'a Clockify row without an end',
      'c.csv',
      `${CLOCKIFY_HEADER}\n${clockifyRow('2026-04-03', '', '09:00:00 AM', '')}`,
      2,
    ],
    ['a JSON entry without an end', 'e.json', '[{"startTime":"2026-03-01T09:00:00Z","endTime":""}]', 1],
  ])('%s', (_what, name, text, row) => {
    const [e] = parseText(name, text).entries;
    expect(e).toMatchObject({ row, valid: false, endTime: null });
    expect(e!.errors).toEqual([`Row ${row} has no end time; only finished entries can be imported.`]);
  });

  it.each([
    ['a blank project', { project: '   ' }, ['Row 1: Project name is blank']],
    ['a blank tag', { tags: ['ok', ' '] }, ['Row 1: A tag name is blank']],
    ['an empty tag', { tags: [''] }, ['Row 1: A tag name is blank']],
    ['no project at all', { project: '' }, []],
    ['names with spaces around them', { project: ' Acme ', tags: [' x '] }, []],
  ])('a JSON entry with %s', (_what, fields, errors) => {
    const element = { startTime: '2026-03-01T09:00:00Z', endTime: '2026-03-01T10:00:00Z', ...fields };
    expect(parseText('e.json', JSON.stringify([element])).entries[0]!.errors).toEqual(errors);
  });
});

describe('tracker exports without a Duration column', () => {
  it('are read as Toggl Track from the start and end dates and times', () => {
    const text =
      'Description,Project,Start date,Start time,End date,End time\nWrite,Acme,2026-03-02,09:00:00,2026-03-02,10:30:00';
    const { entries, format } = parseText('t.csv', text);
    expect(format).toBe('csv-toggl');
    expect(entries[0]).toMatchObject({
      row: 2,
      description: 'Write',
      projectName: 'Acme',
      startTime: local(2026, 3, 2, 9),
      endTime: local(2026, 3, 2, 10, 30),
      valid: true,
    });
  });

  it.each([
    ['Start date,Duration,Description\n2026-03-02,01:00:00,x', 'csv-toggl', 'CSV must have a "Start time" column.'],
    ['Start Time,End Time,Description\n09:00:00,10:00:00,x', 'csv-toggl', 'CSV must have a "Start date" column.'],
    [
      'Start Date,Duration (h),Description\n2026-03-02,01:00:00,x',
      'csv-clockify',
      'CSV must have a "Start time" column.',
    ],
    ['when,description\n2026-01-01,x', 'csv-generic', 'CSV must have a "startTime" column.'],
  ])('a missing start column is named for the detected format: %j', (text, format, message) => {
    let detected = '';
    expect(failure(() => parseText('f.csv', text, undefined, (f) => (detected = f)))).toBe(message);
    expect(detected).toBe(format);
  });
});

describe('whether a file says which entries are billable', () => {
  it.each([
    ['mine.csv', 'startTime,endTime,billable\n2026-03-01T09:00:00Z,2026-03-01T10:00:00Z,false', true],
    ['mine.csv', 'startTime,endTime\n2026-03-01T09:00:00Z,2026-03-01T10:00:00Z', false],
    ['toggl.csv', `${TOGGL_HEADER}\nAnn,a@x.org,,,,x,No,2026-03-02,09:00:00,2026-03-02,10:00:00,01:00:00,,0`, true],
    [
      'toggl.csv',
      'Description,Start date,Start time,End date,End time\nx,2026-03-02,09:00:00,2026-03-02,10:00:00',
      false,
    ],
    ['c.csv', `${CLOCKIFY_HEADER}\n${clockifyRow('2026-04-03', '2026-04-03')}`, true],
    ['e.json', '[{"startTime":"2026-03-01T09:00:00Z","endTime":"2026-03-01T10:00:00Z"}]', false],
    ['e.json', '[{"startTime":"2026-03-01T09:00:00Z"},{"billable":false}]', true],
  ])('%s: %j', (name, text, said) => {
    expect(parseText(name, text).billableColumn).toBe(said);
  });
});
