import { describe, expect, it } from 'vitest';
import { formatDuration } from './duration';
import { parseDurationInput, parseTimeInput } from './parse';

describe('parseTimeInput', () => {
  it.each([
    ['930', '09:30'],
    ['9:30', '09:30'],
    ['9.30', '09:30'],
    ['09 30', '09:30'],
    ['0000', '00:00'],
    ['2359', '23:59'],
    ['12:05', '12:05'],
    ['905', '09:05'],
    ['24:00', null],
    ['960', null],
    ['1260', null],
    ['7', null],
    ['17', null],
    ['12345', null],
    ['', null],
    ['ab:cd', null],
  ])('%j → %s', (text, clock) => expect(parseTimeInput(text)).toBe(clock));
});

describe('parseDurationInput', () => {
  it.each([
    ['1:30', 5400],
    ['01:30:15', 5415],
    ['99:59:59', 99 * 3600 + 59 * 60 + 59],
    ['0:05', 300],
    ['130', 90],
    ['100', 60],
    ['2h 15m', 8100],
    ['30m', 1800],
    ['1h 30m', 5400],
    ['1h', 3600],
    ['45s', 45],
    ['1.5h', 5400],
    ['1,5h', 5400],
    ['1H30M', 5400],
    ['90 min', 5400],
    ['1h 2m 3s', 3723],
    ['h', null],
    ['1x', 1],
    ['5', 5],
    ['013015', 5415],
    ['1:75', null],
    ['90', null],
    ['1234567', null],
    ['', null],
    ['abc', null],
  ])('%j → %s', (text, seconds) => expect(parseDurationInput(text)).toBe(seconds));

  it.each([0, 59, 3600, 5415, 86399, 99 * 3600 + 3599])('reads back formatDuration of %s exactly', (seconds) =>
    expect(parseDurationInput(formatDuration(seconds))).toBe(seconds),
  );
});
