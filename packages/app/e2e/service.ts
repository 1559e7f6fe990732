// A chronavel-server of a journey file's own, beside the one the whole run shares: a fresh data
// folder, an ephemeral port on 127.0.0.1 and the built pages.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const appDir = resolve(import.meta.dirname, '..');
export const serverBinary = process.env.CHRONAVEL_SERVER ?? resolve(appDir, '../../build/server/chronavel-server');
export const distDir = resolve(appDir, 'dist');

/** The address the service reports once it listens; fails when it ends first or takes over 30 s. */
export function waitForListening(child: ChildProcess): Promise<string> {
  return new Promise((resolveUrl, reject) => {
    let output = '';
    const timer = setTimeout(() => {
      reject(new Error(`The service did not report listening within 30 s. Output:\n${output}`));
    }, 30_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const match = /Chronavel service listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[1]!);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString()));
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`The service ended before listening (code ${code}, signal ${signal}). Output:\n${output}`));
    });
  });
}

export interface OwnService {
  url: string;
  /** Ends the service and removes its data folder. */
  stop: () => Promise<void>;
}

/** Starts a service with these options besides listening, data and pages; env adds to ours. */
export async function startOwnService(options: string[], env: Record<string, string> = {}): Promise<OwnService> {
  const dataDir = mkdtempSync(join(tmpdir(), 'chronavel-e2e-own-'));
  const child = spawn(
    serverBinary,
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--static-dir', distDir, ...options],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } },
  );
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      await exited;
    }
    rmSync(dataDir, { recursive: true, force: true });
  };
  let url: string;
  try {
    url = await waitForListening(child);
  } catch (err) {
    await stop();
    throw err;
  }
  // Keep draining the output so a chatty service never blocks on a full pipe.
  child.stdout.resume();
  child.stderr.resume();
  return { url, stop };
}
