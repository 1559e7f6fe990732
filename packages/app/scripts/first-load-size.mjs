// Prints the raw and gzip size of the JavaScript and CSS a browser fetches on the first load of
// one page: index.html's entry with its static imports, plus the page's lazily loaded chunk and
// its static imports (the router resolves it before the first paint).
// Usage: node scripts/first-load-size.mjs DIST_DIR PAGE_SOURCE [LABEL]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const [dist, pageSource, label = pageSource] = process.argv.slice(2);
if (!dist || !pageSource) {
  console.error('usage: first-load-size.mjs DIST_DIR PAGE_SOURCE [LABEL]');
  process.exit(2);
}
const manifest = JSON.parse(readFileSync(join(dist, '.vite', 'manifest.json'), 'utf8'));

const files = new Set();
const seen = new Set();
function visit(key) {
  if (seen.has(key)) return;
  seen.add(key);
  const chunk = manifest[key];
  if (!chunk) throw new Error(`${key} is not in the build manifest`);
  files.add(chunk.file);
  for (const css of chunk.css ?? []) files.add(css);
  for (const imported of chunk.imports ?? []) visit(imported);
}
visit('index.html');
visit(pageSource);

const totals = { js: { raw: 0, gzip: 0, count: 0 }, css: { raw: 0, gzip: 0, count: 0 } };
for (const file of files) {
  const kind = file.endsWith('.css') ? 'css' : file.endsWith('.js') ? 'js' : null;
  if (!kind) continue;
  const bytes = readFileSync(join(dist, file));
  totals[kind].raw += bytes.length;
  totals[kind].gzip += gzipSync(bytes, { level: 9 }).length;
  totals[kind].count += 1;
}

const kb = (n) => (n / 1024).toFixed(1).padStart(7) + ' KB';
console.log(`First load of ${label}`);
for (const kind of ['js', 'css']) {
  const t = totals[kind];
  console.log(
    `  ${kind.toUpperCase().padEnd(4)}${String(t.count).padStart(3)} files  raw ${kb(t.raw)}  gzip ${kb(t.gzip)}`,
  );
}
const budget = 250 * 1024;
const verdict = totals.js.gzip <= budget ? 'within' : 'OVER';
console.log(`  JS gzip ${kb(totals.js.gzip).trim()} is ${verdict} the 250 KB budget`);
