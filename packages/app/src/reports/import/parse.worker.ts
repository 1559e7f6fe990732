// Reads and parses a chosen file away from the window, so a 10 MB file never freezes it.
import { ImportFileError, parseText, type DateOrder, type DetectedFormat } from './readers';
import type { ParseReply } from './parseFile';

interface ParseRequest {
  file: File;
  dateOrder?: DateOrder;
}

self.onmessage = async (event: MessageEvent<ParseRequest>) => {
  const { file, dateOrder } = event.data;
  let format: DetectedFormat | null = null;
  let reply: ParseReply;
  try {
    const text = await file.text();
    const result = parseText(file.name, text, dateOrder, (f) => (format = f));
    reply = { ok: true, entries: result.entries, format: result.format };
  } catch (error) {
    reply = { ok: false, message: error instanceof ImportFileError ? error.message : '', format };
  }
  (self as unknown as Worker).postMessage(reply);
};
