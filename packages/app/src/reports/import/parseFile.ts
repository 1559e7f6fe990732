// Parsing a chosen file: in a worker where the platform has them, else on the page itself.
import { ImportFileError, parseText, type DateOrder, type DetectedFormat, type ParsedEntry } from './readers';

export type ParseReply =
  | { ok: true; entries: ParsedEntry[]; format: DetectedFormat }
  | { ok: false; message: string; format: DetectedFormat | null };

/** What the worker sends: entries in slices of PARSE_CHUNK, then the outcome. */
export type ParseMessage =
  | { kind: 'entries'; entries: ParsedEntry[] }
  | { kind: 'done'; format: DetectedFormat }
  | { kind: 'failed'; message: string; format: DetectedFormat | null };

export const PARSE_CHUNK = 4000;

async function parseHere(file: File, dateOrder?: DateOrder): Promise<ParseReply> {
  let format: DetectedFormat | null = null;
  try {
    const result = parseText(file.name, await file.text(), dateOrder, (f) => (format = f));
    return { ok: true, entries: result.entries, format: result.format };
  } catch (error) {
    return { ok: false, message: error instanceof ImportFileError ? error.message : '', format };
  }
}

function parseInWorker(file: File, dateOrder?: DateOrder): Promise<ParseReply> {
  return new Promise((resolve) => {
    const worker = new Worker(new URL('./parse.worker.ts', import.meta.url), { type: 'module' });
    const entries: ParsedEntry[] = [];
    const done = (reply: ParseReply) => {
      worker.terminate();
      resolve(reply);
    };
    worker.onmessage = (event: MessageEvent<ParseMessage>) => {
      const m = event.data;
      if (m.kind === 'entries') for (const e of m.entries) entries.push(e);
      else if (m.kind === 'done') done({ ok: true, entries, format: m.format });
      else done({ ok: false, message: m.message, format: m.format });
    };
    worker.onerror = () => done({ ok: false, message: '', format: null });
    worker.postMessage({ file, dateOrder });
  });
}

export function parseFileOffThread(file: File, dateOrder?: DateOrder): Promise<ParseReply> {
  return typeof Worker === 'undefined' ? parseHere(file, dateOrder) : parseInWorker(file, dateOrder);
}
