import { useState } from '@/core/state/useState';

export interface FatalError {
  statusCode: number;
  statusMessage: string;
  message?: string;
}

/** The error that replaced the page, or null while the app runs normally. */
export function useFatalError() {
  return useState<FatalError | null>('fatal-error', () => null, { window: true });
}

/** Replaces the page with the error screen. */
export function showFatalError(error: unknown, statusCode = 500): void {
  const status = (error as { statusCode?: unknown } | null)?.statusCode;
  const code = typeof status === 'number' ? status : statusCode;
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : undefined;
  useFatalError().value = {
    statusCode: code,
    statusMessage: code === 404 ? 'Page not found' : 'Something went wrong',
    message,
  };
}

export function clearFatalError(): void {
  useFatalError().value = null;
}

// What Vue tells an error hook about where an error came from: in built pages an address ending in
// the error's code ("…/error-reference/#runtime-1"), in development a sentence ("render function").
const DRAWING_CODES = new Set(['0', '1', 'bc', 'c', 'bm', 'm']);
const DRAWING_TEXTS = new Set([
  'setup function',
  'render function',
  'beforeCreate hook',
  'created hook',
  'beforeMount hook',
  'mounted hook',
]);

/** Whether an error caught by Vue broke the building or drawing of a page (rather than a click). */
export function brokeWhileDrawing(info: string): boolean {
  const code = /#runtime-([a-z0-9]+)$/i.exec(info)?.[1];
  return code !== undefined ? DRAWING_CODES.has(code) : DRAWING_TEXTS.has(info);
}
