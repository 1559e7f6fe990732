// Reads and parses a chosen file away from the window, so a 10 MB file never freezes it.
import { ImportFileError, parseText, type DateOrder, type DetectedFormat, type ParsedEntry } from './readers';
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
    // In slices, each sent as soon as it is read: the window takes in one slice as its own task
    // (staying responsive in between) while the rest of the file is still being read here.
    let slice: ParsedEntry[] = [];
    const result = parseText(
      file.name,
      text,
      dateOrder,
      (f) => (format = f),
      (entry) => {
        slice.push(entry);
        if (slice.length === PARSE_CHUNK) {
          post({ kind: 'entries', entries: slice });
          slice = [];
        }
      },
    );
    if (slice.length > 0) post({ kind: 'entries', entries: slice });
    post({ kind: 'done', format: format!, billableColumn: result.billableColumn });
  } catch (error) {
    post({ kind: 'failed', message: error instanceof ImportFileError ? error.message : '', format });
  }
};
