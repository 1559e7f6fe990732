import { describe, expect, it } from 'vitest';
import { initialOf, isPresetColor, nextPaletteColor, pickedColor, PRESET_COLORS, typedColor } from './colors';

describe('preset colours', () => {
  it.each([
    ['#10b981', true],
    ['#64748b', true],
    ['#10B981', false], // same colour, different text: custom
    ['#10b98', false],
    ['#123456', false],
    ['', false],
  ])('%s counts as preset: %s', (color, preset) => {
    expect(isPresetColor(color)).toBe(preset);
  });

  it('keeps the twelve swatches in their order', () => {
    expect(PRESET_COLORS).toHaveLength(12);
    expect(PRESET_COLORS[0]).toBe('#10b981');
    expect(PRESET_COLORS[8]).toBe('#6366f1');
  });
});

describe('colour of a new record', () => {
  const all = [...PRESET_COLORS];
  it.each<[string, (string | null)[], string]>([
    ['an empty workspace', [], '#10b981'],
    ['after the first', ['#10b981'], '#3b82f6'],
    ['a gap left by a deleted one', ['#10b981', '#8b5cf6'], '#3b82f6'],
    ['colours written in capitals', ['#10B981', '#3B82F6'], '#8b5cf6'],
    ['custom colours and none', ['#123456', null], '#10b981'],
    ['every preset used once', all, '#10b981'],
    ['the second round', [...all, '#10b981', '#8b5cf6'], '#3b82f6'],
  ])('%s', (_, used, expected) => {
    expect(nextPaletteColor(used)).toBe(expected);
  });
});

describe('typed custom colour', () => {
  it.each([
    ['#a1B2c3', '#a1B2c3'],
    ['#000000', '#000000'],
    ['#abc', null],
    ['a1b2c3', null],
    ['#a1b2c3 ', null],
    ['#a1b2c34', null],
    ['#g1b2c3', null],
    ['', null],
  ])('%j is taken as %j', (text, taken) => {
    expect(typedColor(text)).toBe(taken);
  });
});

describe('picked colour', () => {
  it.each([
    ['#10b981', '#10B981'],
    ['#abcdef', '#ABCDEF'],
    ['abcdef', '#ABCDEF'],
    ['#FFF', null],
    ['rgb(1, 2, 3)', null],
    [undefined, null],
  ])('%j comes out as %j', (value, stored) => {
    expect(pickedColor(value)).toBe(stored);
  });

  it('turns a preset picked from the picker into a custom colour', () => {
    const stored = pickedColor('#10b981')!;
    expect(isPresetColor(stored)).toBe(false);
  });
});

describe('badge letter', () => {
  it.each([
    ['website', 'P', 'W'],
    ['  éclair', 'P', 'É'],
    ['', 'P', 'P'],
    ['   ', 'T', 'T'],
  ])('%j gives %j→%j', (name, fallback, letter) => {
    expect(initialOf(name, fallback)).toBe(letter);
  });
});
