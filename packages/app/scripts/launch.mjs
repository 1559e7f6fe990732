// What the benches and screenshot scripts share: the service on a free port with its own
// scratch data folder, Chromium, a signed-up account, and timing of a press inside the page.
/* global document, window */
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { constants, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

// Starts the service on 127.0.0.1 and resolves with its address once it listens. Its scratch
// folder goes when `stop` is called or the process ends (also on Ctrl-C, TERM and HUP, which
// end the process without running `finally`). With `logs: 'inherit'` its log shows on stderr.
export async function startService(binary, staticDir, { logs = 'pipe', prefix = 'chronavel-' } = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), prefix));
  const server = spawn(binary, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--static-dir', staticDir], {
    stdio: ['ignore', 'pipe', logs],
  });
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    server.kill('SIGTERM');
    rmSync(dataDir, { recursive: true, force: true });
  };
  process.on('exit', stop);
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.on(signal, () => process.exit(128 + constants.signals[signal]));
  }
  try {
    const base = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`service did not start:\n${out}`)), 30_000);
      const onData = (chunk) => {
        out += chunk;
        const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      };
      server.stdout.on('data', onData);
      server.stderr?.on('data', onData);
      server.on('exit', () => {
        clearTimeout(timer);
        reject(new Error(`service ended:\n${out}`));
      });
    });
    // Keeps reading so that a full pipe never stalls the service.
    server.stdout.resume();
    server.stderr?.resume();
    return { base, stop };
  } catch (error) {
    stop();
    throw error;
  }
}

// For the screenshot scripts: the service of this checkout's build (or CHRONAVEL_SERVER) serving
// the built pages, its log on stderr; and the folder named by the first argument (./screenshots
// when none), made when missing.
export function startBuiltService() {
  const appDir = resolve(import.meta.dirname, '..');
  return startService(
    process.env.CHRONAVEL_SERVER ?? resolve(appDir, '../../build/server/chronavel-server'),
    join(appDir, 'dist'),
    { logs: 'inherit', prefix: 'chronavel-shots-' },
  );
}
export function screenshotFolder() {
  const out = resolve(process.argv[2] ?? 'screenshots');
  mkdirSync(out, { recursive: true });
  return out;
}

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking'],
  });
}

// Signs up the benches' account in `context` and gives it one project.
export async function signUpWithProject(context, base) {
  const headers = { Origin: base, 'X-Time-Zone': 'UTC' };
  const registered = await context.request.post('/api/auth/register', {
    data: { email: 'bench@example.com', password: 'benchmark-pass', name: 'Bench' },
    headers,
  });
  if (!registered.ok()) throw new Error(`register: ${registered.status()}`);
  const project = await (
    await context.request.post('/api/projects', { data: { name: 'Bench', color: '#6366f1' }, headers })
  ).json();
  return { headers, project };
}

// Remembers, inside the page, when the next press of a button, link or option happened;
// `pressedAt` reads it back.
export const markNextPress = (page) =>
  page.evaluate(() => {
    window.__pressedAt = undefined;
    document.addEventListener('pointerdown', () => (window.__pressedAt = performance.now()), {
      capture: true,
      once: true,
    });
  });
export const pressedAt = (page) => page.evaluate(() => window.__pressedAt);

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
