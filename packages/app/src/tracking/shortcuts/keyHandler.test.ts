import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createKeyHandler } from './keyHandler';
import { defaultShortcuts, type Shortcut } from './table';

function setup(table: Shortcut[] = defaultShortcuts.map((s) => ({ ...s })), focused: Element | null = null) {
  const calls: string[] = [];
  const handler = createKeyHandler({
    shortcuts: () => table,
    activeElement: () => focused,
    navigate: (to) => calls.push(`go ${to}`),
    run: (id) => calls.push(`run ${id}`),
    openHelp: () => calls.push('help'),
    closeHelp: () => calls.push('close'),
  });
  const press = (key: string, mods: Partial<Record<'shiftKey' | 'altKey' | 'ctrlKey' | 'metaKey', boolean>> = {}) => {
    let prevented = false;
    handler.handle({
      key,
      shiftKey: false,
      altKey: false,
      ctrlKey: false,
      metaKey: false,
      ...mods,
      preventDefault: () => (prevented = true),
    });
    return prevented;
  };
  return { calls, press };
}

const element = (tagName: string, editable?: string) =>
  ({
    tagName,
    getAttribute: (n: string) => (n === 'contenteditable' ? (editable ?? null) : null),
  }) as unknown as Element;

describe('in-app key handler', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['s', 'run start-stop'],
    ['S', 'run start-stop'],
    ['c', 'run continue'],
    ['d', 'run focus-description'],
    ['p', 'run assign-project'],
    ['t', 'run assign-tags'],
    ['w', 'run toggle-widget'],
    ['?', 'help'],
    ['Escape', 'close'],
  ])('%s outside a field → %s', (key, expected) => {
    const { calls, press } = setup();
    press(key);
    expect(calls).toEqual([expected]);
  });

  it.each([element('INPUT'), element('TEXTAREA'), element('SELECT'), element('DIV', 'true')])(
    'ignores keys while %o has the focus',
    (focused) => {
      const { calls, press } = setup(undefined, focused);
      expect(press('s')).toBe(false);
      expect(calls).toEqual([]);
    },
  );

  it('acts in an element whose editable attribute is not "true"', () => {
    const { calls, press } = setup(undefined, element('DIV', 'false'));
    press('s');
    expect(calls).toEqual(['run start-stop']);
  });

  it.each(['ctrlKey', 'altKey', 'metaKey'] as const)('a key with %s held is not plain and does nothing', (mod) => {
    const { calls, press } = setup();
    expect(press('s', { [mod]: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('Shift+/ opens the help while its key is "?" or "/"', () => {
    const { calls, press } = setup();
    expect(press('/', { shiftKey: true })).toBe(true);
    expect(calls).toEqual(['help']);
  });

  it.each([
    ['t', '/'],
    ['d', '/dashboard'],
    ['r', '/reports'],
    ['c', '/calendar'],
    ['p', '/projects'],
    ['g', '/tags'],
  ])('g then %s navigates to %s', (second, to) => {
    const { calls, press } = setup();
    press('g');
    expect(press(second)).toBe(true);
    expect(calls).toEqual([`go ${to}`]);
  });

  it('g then x does nothing and consumes the x', () => {
    const { calls, press } = setup();
    press('g');
    press('x');
    press('x');
    expect(calls).toEqual([]);
    press('s');
    expect(calls).toEqual(['run start-stop']);
  });

  it('g, a pause over one second, then t runs "assign tags"', () => {
    const { calls, press } = setup();
    press('g');
    vi.advanceTimersByTime(1001);
    press('t');
    expect(calls).toEqual(['run assign-tags']);
  });

  it('a key bound to several entries runs the last of them; keys longer than one character never fire', () => {
    const table = defaultShortcuts.map((s) => ({ ...s }));
    table.find((s) => s.id === 'start-stop')!.key = 'x';
    table.find((s) => s.id === 'assign-tags')!.key = 'X';
    table.find((s) => s.id === 'continue')!.key = 'Enter';
    const { calls, press } = setup(table);
    press('x');
    press('Enter');
    expect(calls).toEqual(['run assign-tags']);
  });
});
