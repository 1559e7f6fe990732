import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// A window left open all day must not repaint while nothing changes: an endless animation keeps
// the desktop program's web process busy (a ping behind the running timer cost half a core).
// Spinners are fine: they show only while something loads.
function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(vue|css)$/.test(entry.name) ? [path] : [];
  });
}

describe('nothing animates without end', () => {
  const root = join(__dirname, '..', '..');
  it.each(sources(root).map((path) => [path.slice(root.length + 1), path]))('%s', (_name, path) => {
    const text = readFileSync(path, 'utf8');
    const endless = [
      ...(text.match(/\banimate-(ping|pulse|bounce)\b/g) ?? []),
      ...(text.match(/animation(-iteration-count)?\s*:[^;}]*\binfinite\b/g) ?? []),
    ];
    expect(endless).toEqual([]);
  });
});
