import { ref } from 'vue';
import { errorMessage } from '@/core/service/useApi';
import { entriesApi } from '@/tracking/api';
import { parseFileOffThread } from './parseFile';
import type { DateOrder, DetectedFormat, ParsedEntry } from './readers';
import { importRequest, type BillableChoice, type ImportMapping, type ImportResult } from './mapping';

export { autoMapProjects, autoMapTags } from './mapping';

/** Import operations of the import page; state lives with the page that uses them. */
export function useImport() {
  const detectedFormat = ref<DetectedFormat | null>(null);
  /** Whether the last file read says which entries are billable. */
  const billableColumn = ref(true);

  /** The file's parsed entries; a reading failure throws an Error carrying the message to show. */
  async function parseFile(file: File, dateOrder?: DateOrder): Promise<ParsedEntry[]> {
    const reply = await parseFileOffThread(file, dateOrder);
    detectedFormat.value = reply.format;
    if (!reply.ok) throw new Error(reply.message);
    billableColumn.value = reply.billableColumn;
    return reply.entries;
  }

  async function executeImport(
    entries: readonly ParsedEntry[],
    projectMappings: readonly ImportMapping[],
    tagMappings: readonly ImportMapping[],
    billable: BillableChoice = 'as-read',
  ): Promise<ImportResult> {
    try {
      return await entriesApi.import(importRequest(entries, projectMappings, tagMappings, billable));
    } catch (error) {
      // The service names the first refused entry and why; that sentence is what the person needs.
      throw new Error(errorMessage(error) ?? '');
    }
  }

  return { detectedFormat, billableColumn, parseFile, executeImport };
}
