// Reads and parses a chosen file away from the window, so a 10 MB file never freezes it.
import { ImportFileError, parseText, type DateOrder, type DetectedFormat } from './readers';
import { PARSE_CHUNK, type ParseMessage } from './parseFile';

interface ParseRequest {
  file: File;
  dateOrder?: DateOrder;
}

const post = (message: ParseMessage) => (self as unknown as Worker).postMessage(message);

self.onmessage = async (event: MessageEvent<ParseRequest>) => {
  const { file, dateOrder } = event.data;
  let format: DetectedFormat | null = null;
  try {
    const text = await file.text();
    const { entries } = parseText(file.name, text, dateOrder, (f) => (format = f));
    // In slices: the window takes in each one as its own task and stays responsive in between.
    for (let i = 0; i < entries.length; i += PARSE_CHUNK)
      post({ kind: 'entries', entries: entries.slice(i, i + PARSE_CHUNK) });
    post({ kind: 'done', format: format! });
  } catch (error) {
    post({ kind: 'failed', message: error instanceof ImportFileError ? error.message : '', format });
  }
};
