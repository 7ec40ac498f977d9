// Each helper writes the window's new maximised state into isWindowMaximized and answers it.
import { isMaximized, maximize, unmaximize } from '$lib/bridge';
import { isWindowMaximized } from '$lib/stores/shell.svelte';

export async function maximizeWindow(): Promise<boolean> {
  await maximize();
  isWindowMaximized.current = true;
  return true;
}

export async function unmaximizeWindow(): Promise<boolean> {
  await unmaximize();
  isWindowMaximized.current = false;
  return false;
}

export async function toggleMaximizeWindow(): Promise<boolean> {
  return (await isMaximized()) ? unmaximizeWindow() : maximizeWindow();
}
