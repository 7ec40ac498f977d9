// The canvas's host commands. Thin wrappers: failures reach the caller as the host gave them.
import { invoke } from '$lib/bridge';

/** Tells the host whether a save is still to be written before the program may quit. */
export const setCanvasSavePending = (pending: boolean) => invoke('canvas_save_pending', { pending });

/** Answers the host's quit request once the canvas has flushed its save. */
export const canvasQuitReady = () => invoke('canvas_quit_ready', {});

/** Tells the host that the user is asked before the quit goes on; false when the quit already went on. */
export const canvasQuitAsking = () => invoke<boolean>('canvas_quit_asking', {});

/** The user kept the program open: the host's quit ends. */
export const canvasQuitCancelled = () => invoke('canvas_quit_cancelled', {});

export const deleteAttachment = (id: string) => invoke<null>('delete_attachment', { id });

export const readTextFile = (path: string) => invoke<string>('read_text_file', { path });

export const openFile = (path: string) => invoke<null>('open_file', { path });
