// The settings' host commands. Thin wrappers: failures reach the caller as the host gave them.
import { invoke } from '$lib/bridge';

/** The capture shortcut and whether it is active, as the native side reports it. */
export interface CaptureShortcutStatus {
  shortcut: string;
  registered: boolean;
  error: string | null;
}

export const getCaptureShortcut = () => invoke<Partial<CaptureShortcutStatus>>('get_capture_shortcut');

export const setCaptureShortcut = (shortcut: string) =>
  invoke<Partial<CaptureShortcutStatus>>('set_capture_shortcut', { shortcut });

export interface NativeDiagnosticsSettings {
  usageAnalytics: boolean;
  automaticErrorReports: boolean;
  localTroubleshootingLog: boolean;
}

export const setNativeDiagnosticsSettings = (settings: NativeDiagnosticsSettings) =>
  invoke('set_native_diagnostics_settings', { settings });

export const deleteBrowserProfileDir = (profileId: string) => invoke('browser_delete_profile_dir', { profileId });

/** `label` names the asking tile: a newer request of that tile ends its older one, and no other tile's. */
export const fetchSuggestions = (query: string, label?: string) =>
  invoke<string[]>('browser_fetch_suggestions', label ? { query, label } : { query });
