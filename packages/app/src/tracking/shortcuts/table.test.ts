import { describe, expect, it } from 'vitest';
import {
  capJoiner,
  defaultShortcuts,
  hotkeyMatches,
  keyButtonText,
  keyCaps,
  matchHotkey,
  parseStoredShortcuts,
  recordKey,
  serializeShortcuts,
} from './table';

const keys = (list: { id: string; key: string }[]) => Object.fromEntries(list.map((s) => [s.id, s.key]));
const defaults = keys(defaultShortcuts.map((s) => ({ ...s })));

describe('stored bindings', () => {
  it.each([
    ['missing', null, defaults],
    ['unparsable', '{oops', defaults],
    ['not an object', '[1,2]', defaults],
    [
      'partial',
      '{"start-stop":"Enter","global-continue":"Shift+Alt+K"}',
      { ...defaults, 'start-stop': 'Enter', 'global-continue': 'Shift+Alt+K' },
    ],
    ['a non-text value', '{"continue":5}', defaults],
  ])('%s → every id with its key', (_name, raw, expected) => {
    expect(keys(parseStoredShortcuts(raw))).toEqual(expected);
  });

  it('writes every id of the table', () => {
    const table = parseStoredShortcuts('{"start-stop":"x"}');
    expect(JSON.parse(serializeShortcuts(table))).toEqual({ ...defaults, 'start-stop': 'x' });
  });
});

describe('hot-key events', () => {
  it.each([
    ['shift+alt+KeyS', 'Shift+Alt+S', true],
    ['alt+shift+KeyS', 'Shift+Alt+S', true],
    ['Shift+Alt+S', 'Shift+Alt+S', true],
    ['shift+KeyS', 'Shift+Alt+S', false],
    ['shift+alt+ctrl+KeyS', 'Shift+Alt+S', false],
    ['shift+alt+KeyX', 'Shift+Alt+S', false],
    ['shift+alt+Digit1', 'Shift+Alt+Digit1', true],
    ['shift+alt+KeyS', '', false],
  ])('%s against %s → %s', (event, binding, expected) => {
    expect(hotkeyMatches(event, binding)).toBe(expected);
  });

  it('the first matching system-wide entry wins; in-app entries never match', () => {
    const table = defaultShortcuts.map((s) => ({ ...s }));
    table.find((s) => s.id === 'global-continue')!.key = 'Shift+Alt+S';
    expect(matchHotkey('shift+alt+KeyS', table)?.id).toBe('global-start-stop');
    expect(matchHotkey('s', table)).toBeNull();
  });
});

describe('showing keys', () => {
  it.each([
    ['s', ['S'], 'then', 'S'],
    ['Enter', ['ENTER'], 'then', 'ENTER'],
    ['Shift+Alt+S', ['Shift', 'Alt', 'S'], '+', 'Shift + Opt + S'],
  ])('%s', (key, caps, joiner, button) => {
    expect(keyCaps(key)).toEqual(caps);
    expect(capJoiner(keyCaps(key))).toBe(joiner);
    expect(keyButtonText(key)).toBe(button);
  });

  it('a "g" sequence is joined by "then"', () => expect(capJoiner(['G', 'T'])).toBe('then'));
});

describe('recording a key', () => {
  const press = (
    key: string,
    mods: Partial<Record<'shiftKey' | 'altKey' | 'ctrlKey' | 'metaKey', boolean>> = {},
    code?: string,
  ) => ({
    key,
    code,
    shiftKey: false,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    ...mods,
  });
  it.each([
    ['in-app letter', press('S', { shiftKey: true }), false, { kind: 'store', key: 's' }],
    ['in-app special key', press('Enter'), false, { kind: 'store', key: 'Enter' }],
    ['in-app lone modifier', press('Shift', { shiftKey: true }), false, { kind: 'ignore' }],
    ['escape', press('Escape'), false, { kind: 'cancel' }],
    ['global without modifier keeps recording', press('s', {}, 'KeyS'), true, { kind: 'ignore' }],
    ['global lone modifier', press('Alt', { altKey: true }), true, { kind: 'ignore' }],
    [
      'global Shift+Alt+S',
      press('S', { shiftKey: true, altKey: true }, 'KeyS'),
      true,
      { kind: 'store', key: 'Shift+Alt+S' },
    ],
    [
      'global all modifiers in order',
      press('k', { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true }, 'KeyK'),
      true,
      { kind: 'store', key: 'Shift+Alt+Ctrl+Cmd+K' },
    ],
    ['global special key by code', press('F5', { ctrlKey: true }, 'F5'), true, { kind: 'store', key: 'Ctrl+F5' }],
    ['global escape', press('Escape', { shiftKey: true }), true, { kind: 'cancel' }],
  ])('%s', (_name, event, global, expected) => {
    expect(recordKey(event, global)).toEqual(expected);
  });
});
