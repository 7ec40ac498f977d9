// The framework's plugin operations other than events and windows.
import { invoke } from './transport';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

/** The version of the compiled configuration; only the main window may ask for it. */
export const appVersion = () => invoke<string>('plugin:app|version');

/** The same version as the host stamped it on this window's document before any page script ran. */
export const stampedAppVersion = () => document.documentElement.dataset.elvoraVersion ?? '';

/** A path, a list of paths (multiple), or null when the user cancelled. */
export const openDialog = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>('plugin:dialog|open', { options });

export const saveDialog = (options: SaveDialogOptions = {}) =>
  invoke<string | null>('plugin:dialog|save', { options });

/** Reads a file that this window's open dialog returned in this run. */
export async function readFile(path: string): Promise<Uint8Array> {
  return Uint8Array.from(await invoke<number[]>('plugin:fs|read_file', { path }));
}

export const shellOpen = (path: string) => invoke<null>('plugin:shell|open', { path });

export const credentialGet = (service: string, user: string) =>
  invoke<string | null>('plugin:credentials|get', { service, user });

export const credentialSet = (service: string, user: string, value: string) =>
  invoke<null>('plugin:credentials|set', { service, user, value });

export const credentialDelete = (service: string, user: string) =>
  invoke<null>('plugin:credentials|delete', { service, user });

/** Re-executes the program. */
export const restartProcess = () => invoke<null>('plugin:process|restart');
