import { markRaw, shallowReactive, type Component } from 'vue';

/**
 * What the features put into the window's frame: the frame knows where they go, the features
 * what they are (the running timer and the bell in the header, the dialogs it keeps mounted). The app fills
 * this in at start-up, so the frame never reaches into a feature.
 */
export const frameParts = shallowReactive<{
  headerStatus: Component | null;
  headerActions: Component[];
  dialogs: Component[];
}>({
  headerStatus: null,
  headerActions: [],
  dialogs: [],
});

export function provideFrameParts(parts: {
  headerStatus?: Component;
  headerActions?: Component[];
  dialogs?: Component[];
}): void {
  if (parts.headerStatus) frameParts.headerStatus = markRaw(parts.headerStatus);
  if (parts.headerActions) frameParts.headerActions = parts.headerActions.map((a) => markRaw(a));
  if (parts.dialogs) frameParts.dialogs = parts.dialogs.map((d) => markRaw(d));
}
