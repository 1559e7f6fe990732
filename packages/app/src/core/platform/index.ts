// The only module that talks to the desktop shell. Everything else asks `platform`.
import { createPlatform, type Platform } from './platform';

export type { Platform, EventHandler, HotkeyHandler, Unlisten } from './platform';
export { createPlatform, NoShellError } from './platform';
export type * from './bridge';

export const platform: Platform = createPlatform(typeof window === 'undefined' ? undefined : window.__CHRONAVEL__);

/** True inside the desktop shell; fixed at start-up. */
export const isDesktop: boolean = platform.isDesktop;
