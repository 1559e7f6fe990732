import { useState } from '@/core/state/useState';

export interface FatalError {
  statusCode: number;
  statusMessage: string;
  message?: string;
}

/** The error that replaced the page, or null while the app runs normally. */
export function useFatalError() {
  return useState<FatalError | null>('fatal-error', () => null);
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
