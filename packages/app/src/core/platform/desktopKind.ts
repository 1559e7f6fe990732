import { platform } from './index';

/** Inside the desktop shell on macOS: the header is the window's title bar there. */
export function useIsMacDesktop(): boolean {
  return platform.isDesktop && platform.osPlatform === 'macos';
}

/**
 * Inside the desktop shell on a system where the floating widget works: macOS, and Linux, where
 * it is an undecorated always-on-top window like on macOS.
 */
export function useIsWidgetDesktop(): boolean {
  return platform.isDesktop && (platform.osPlatform === 'macos' || platform.osPlatform === 'linux');
}
