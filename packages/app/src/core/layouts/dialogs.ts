// State keys of the app-wide dialogs that the root mounts. A sidebar entry that opens a dialog
// is shown only once its dialog is part of the build.
export const MOUNTED_DIALOGS = new Set<string>(['notification-settings-modal', 'shortcuts-help']);
