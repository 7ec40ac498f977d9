// The canvas's host commands. Thin wrappers: failures reach the caller as the host gave them.
import { invoke } from '$lib/bridge';

/** Tells the host whether a save is still to be written before the program may quit. */
export const setCanvasSavePending = (pending: boolean) => invoke('canvas_save_pending', { pending });

/** Answers the host's quit request once the canvas has flushed its save. */
export const canvasQuitReady = () => invoke('canvas_quit_ready', {});
