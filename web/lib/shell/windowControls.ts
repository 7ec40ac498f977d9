// Each helper answers the window's new maximised state; the caller writes it into isWindowMaximized.
import { isMaximized, maximize, unmaximize } from '$lib/bridge';

export async function maximizeWindow(): Promise<boolean> {
  await maximize();
  return true;
}

export async function unmaximizeWindow(): Promise<boolean> {
  await unmaximize();
  return false;
}

export async function toggleMaximizeWindow(): Promise<boolean> {
  return (await isMaximized()) ? unmaximizeWindow() : maximizeWindow();
}
