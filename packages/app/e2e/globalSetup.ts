// Starts the real service for the journeys: a fresh data directory (and so a fresh SQLite
// database) per run, an ephemeral port on 127.0.0.1, and the built pages as its static files.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { promisify } from 'node:util';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';
import { distDir, serverBinary, waitForListening } from './service';

declare module 'vitest' {
  export interface ProvidedContext {
    baseURL: string;
    dataDir: string;
    /** A real Redmine for the tracker journeys (scripts/redmine). */
    redmine: { url: string; apiKey: string; userApiKey: string };
  }
}

const appDir = resolve(import.meta.dirname, '..');

let server: ChildProcess | undefined;
let dataDir: string | undefined;
let redmineDir: string | undefined;

const run = promisify(execFile);
const redmineScripts = resolve(appDir, '../../scripts/redmine');

/** Starts a fresh seeded Redmine on 127.0.0.1; its script prints KEY=VALUE lines. */
async function startRedmine(): Promise<Record<string, string>> {
  const { stdout } = await run('bash', [join(redmineScripts, 'start-redmine.sh')], {
    maxBuffer: 1 << 20,
    timeout: 300_000,
  });
  const vars: Record<string, string> = {};
  for (const line of stdout.split('\n')) {
    const eq = line.indexOf('=');
    if (eq > 0) vars[line.slice(0, eq)] = line.slice(eq + 1).trim();
  }
  if (!vars.REDMINE_URL || !vars.REDMINE_API_KEY || !vars.REDMINE_DIR)
    throw new Error(`Redmine did not report its address:\n${stdout}`);
  return vars;
}

async function stopRedmine() {
  if (redmineDir) await run('bash', [join(redmineScripts, 'stop-redmine.sh'), redmineDir]).catch(() => undefined);
}

export default async function setup(project: TestProject) {
  if (!existsSync(serverBinary)) {
    throw new Error(
      `No service binary at ${serverBinary}: build it first (make build-server) or set CHRONAVEL_SERVER.`,
    );
  }
  if (!existsSync(join(distDir, 'index.html'))) {
    throw new Error(`No built pages in ${distDir}: run the production build first (npm run build).`);
  }
  // Redmine takes seconds to boot: it starts while the service does.
  const redmine = startRedmine().then((vars) => {
    redmineDir = vars.REDMINE_DIR;
    return vars;
  });
  redmine.catch(() => undefined);
  dataDir = mkdtempSync(join(tmpdir(), 'chronavel-e2e-'));
  server = spawn(
    serverBinary,
    // The journeys' Redmine and webhook receivers are on loopback, which they may not be unless allowed.
    [
      '--listen',
      '127.0.0.1:0',
      '--data-dir',
      dataDir,
      '--static-dir',
      distDir,
      '--auth-rate-limit',
      '10000',
      '--allow-private-trackers',
      '--allow-private-webhooks',
    ],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const baseURL = await waitForListening(server).catch(async (err: unknown) => {
    await redmine.then(stopRedmine, () => undefined);
    throw err;
  });
  // Keep draining the output so a chatty service never blocks on a full pipe.
  server.stdout?.resume();
  server.stderr?.resume();
  project.provide('baseURL', baseURL);
  project.provide('dataDir', dataDir);
  try {
    const vars = await redmine;
    project.provide('redmine', {
      url: vars.REDMINE_URL!,
      apiKey: vars.REDMINE_API_KEY!,
      userApiKey: vars.REDMINE_USER_API_KEY ?? '',
    });
  } catch (err) {
    server.kill('SIGKILL');
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
    throw err;
  }

  return async () => {
    if (server && server.exitCode === null) {
      const exited = new Promise((done) => server!.once('exit', done));
      server.kill('SIGTERM');
      const forced = setTimeout(() => server?.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(forced);
    }
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
    await stopRedmine();
  };
}
