import { describe, expect, it } from 'vitest';
import { nextTick, ref } from 'vue';
import { useFieldText } from './useRowFields';

const typing = (value: string) => ({ target: { value } }) as unknown as Event;

/** A field over `source`; committing sets the source through `accept` (null: the row refuses). */
function field(initial: string, accept: (text: string) => string | null = (t) => t) {
  const source = ref(initial);
  const commits: string[] = [];
  const text = useFieldText(
    () => source.value,
    (t) => {
      commits.push(t);
      const next = accept(t);
      if (next !== null) source.value = next;
    },
  );
  return { source, commits, text };
}

describe('useFieldText', () => {
  it('follows its source while nothing is typed', () => {
    const { source, text } = field('a');
    expect(text.text).toBe('a');
    source.value = 'b';
    expect(text.text).toBe('b');
  });

  it('keeps typed text through reloads until committed, then shows the source', async () => {
    const { source, commits, text } = field('a', (t) => t.trim());
    text.onInput(typing(' typed '));
    source.value = 'reloaded';
    expect(text.text).toBe(' typed ');
    await text.onChange();
    expect(commits).toEqual([' typed ']);
    expect(text.text).toBe('typed');
  });

  it('shows the restored source when the row refuses the text', async () => {
    const { commits, text } = field('10:00', () => null);
    text.onInput(typing('99:99'));
    expect(text.text).toBe('99:99');
    await text.onChange();
    expect(commits).toEqual(['99:99']);
    expect(text.text).toBe('10:00');
  });

  it('follows the source again when the typed text returns to it', () => {
    const { source, text } = field('a');
    text.onInput(typing('ab'));
    text.onInput(typing('a'));
    source.value = 'c';
    expect(text.text).toBe('c');
  });

  it('keeps what is typed between the commit and the next render', async () => {
    const { text } = field('a', () => null);
    text.onInput(typing('first'));
    const committing = text.onChange();
    text.onInput(typing('second'));
    await committing;
    await nextTick();
    expect(text.text).toBe('second');
  });
});
