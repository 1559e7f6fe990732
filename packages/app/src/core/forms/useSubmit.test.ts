import { describe, expect, it } from 'vitest';
import { useSubmit } from './useSubmit';

describe('useSubmit', () => {
  it('runs one press at a time and is ready again after the request ends, failed or not', async () => {
    let calls = 0;
    let finish: (ok: boolean) => void = () => undefined;
    const { busy, run } = useSubmit(
      () =>
        new Promise<void>((resolve, reject) => {
          calls += 1;
          finish = (ok) => (ok ? resolve() : reject(new Error('refused')));
        }),
    );
    const first = run();
    expect(busy.value).toBe(true);
    expect(await run()).toBe(false);
    expect(calls).toBe(1);
    finish(false);
    await expect(first).rejects.toThrow('refused');
    expect(busy.value).toBe(false);
    const again = run();
    expect(calls).toBe(2);
    finish(true);
    expect(await again).toBe(true);
  });
});
