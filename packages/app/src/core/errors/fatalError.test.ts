import { describe, expect, it } from 'vitest';
import { brokeWhileDrawing } from './fatalError';

describe('brokeWhileDrawing', () => {
  it.each([
    // What built pages pass: Vue's error-reference address with the code at the end.
    ['https://vuejs.org/error-reference/#runtime-0', true],
    ['https://vuejs.org/error-reference/#runtime-1', true],
    ['https://vuejs.org/error-reference/#runtime-m', true],
    ['https://vuejs.org/error-reference/#runtime-bm', true],
    ['https://vuejs.org/error-reference/#runtime-5', false],
    ['https://vuejs.org/error-reference/#runtime-6', false],
    ['https://vuejs.org/error-reference/#runtime-3', false],
    ['https://vuejs.org/error-reference/#runtime-um', false],
    // What development builds pass.
    ['setup function', true],
    ['render function', true],
    ['mounted hook', true],
    ['native event handler', false],
    ['component event handler', false],
    ['watcher callback', false],
  ])('%s → %s', (info, expected) => expect(brokeWhileDrawing(info)).toBe(expected));
});
