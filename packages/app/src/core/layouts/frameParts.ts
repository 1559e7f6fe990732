import { markRaw, shallowReactive, type Component } from 'vue';

/**
 * What the features put into the window's frame: the frame knows where they go, the features
 * what they are (the running timer in the header, the dialogs it keeps mounted). The app fills
 * this in at start-up, so the frame never reaches into a feature.
 */
export const frameParts = shallowReactive<{ headerStatus: Component | null; dialogs: Component[] }>({
  headerStatus: null,
  dialogs: [],
});

export function provideFrameParts(parts: { headerStatus?: Component; dialogs?: Component[] }): void {
  if (parts.headerStatus) frameParts.headerStatus = markRaw(parts.headerStatus);
  if (parts.dialogs) frameParts.dialogs = parts.dialogs.map((d) => markRaw(d));
}
