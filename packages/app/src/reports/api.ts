import { call, callForFile, type Body } from '@/core/service/client';
import type { QueryValue } from '@/core/service/useApi';

/** The report of a range: its figures and its entries page by page. */
export const reportsApi = {
  detailed: (query: Record<string, QueryValue>) => call('get', '/api/reports/detailed', { query }),
  exportPdf: (body: Body<'/api/reports/export-pdf', 'post'>) =>
    callForFile('post', '/api/reports/export-pdf', { body }),
  /** The printable report's data, read with its single-use pass. */
  printable: (query: Record<string, QueryValue>) => call('get', '/api/reports/pdf-data', { query }),
};
