// Parsing a chosen file: in a worker where the platform has them, else on the page itself.
import { ImportFileError, parseText, type DateOrder, type DetectedFormat, type ParsedEntry } from './readers';

export type ParseReply =
  | { ok: true; entries: ParsedEntry[]; format: DetectedFormat; billableColumn: boolean }
  | { ok: false; message: string; format: DetectedFormat | null };

/** What the worker sends: entries in slices of PARSE_CHUNK, then the outcome. */
export type ParseMessage =
  | { kind: 'entries'; entries: ParsedEntry[] }
  | { kind: 'done'; format: DetectedFormat; billableColumn: boolean }
  | { kind: 'failed'; message: string; format: DetectedFormat | null };

export const PARSE_CHUNK = 4000;

async function parseHere(file: File, dateOrder?: DateOrder): Promise<ParseReply> {
  let format: DetectedFormat | null = null;
  try {
    const result = parseText(file.name, await file.text(), dateOrder, (f) => (format = f));
    return { ok: true, entries: result.entries, format: result.format, billableColumn: result.billableColumn };
  } catch (error) {
    return { ok: false, message: error instanceof ImportFileError ? error.message : '', format };
  }
}

// A window that cannot start the worker (a policy or a platform without module workers) still
// reads the file, on the page itself.
function parseInWorker(file: File, dateOrder?: DateOrder): Promise<ParseReply> {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./parse.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return parseHere(file, dateOrder);
  }
  return new Promise((resolve) => {
    const started = performance.now();
    const entries: ParsedEntry[] = [];
    const done = (reply: ParseReply) => {
      worker.terminate();
      resolve(reply);
    };
    worker.onmessage = (event: MessageEvent<ParseMessage>) => {
      const m = event.data;
      if (m.kind === 'entries') for (const e of m.entries) entries.push(e);
      else if (m.kind === 'done') {
        // The benchmark reads this apart from the time the preview then takes to show.
        performance.measure('import: file read', { start: started });
        done({ ok: true, entries, format: m.format, billableColumn: m.billableColumn });
      } else done({ ok: false, message: m.message, format: m.format });
    };
    // The worker reports its own failures as messages: an error event means it never ran.
    worker.onerror = () => {
      worker.terminate();
      void parseHere(file, dateOrder).then(resolve);
    };
    worker.postMessage({ file, dateOrder });
  });
}

export function parseFileOffThread(file: File, dateOrder?: DateOrder): Promise<ParseReply> {
  return typeof Worker === 'undefined' ? parseHere(file, dateOrder) : parseInWorker(file, dateOrder);
}
