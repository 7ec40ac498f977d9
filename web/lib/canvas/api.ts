// The canvas's host commands. Thin wrappers: failures reach the caller as the host gave them.
import { invoke } from '$lib/bridge';
import type { WorkbenchRecord } from './resourceHooks';

export const getWorkbenches = (ideaId: string) => invoke<WorkbenchRecord[]>('get_workbenches', { ideaId });

export const duplicateWorkbenchRecord = (id: string) => invoke<WorkbenchRecord>('duplicate_workbench', { id });

export interface WorkbenchSnapshot {
  ideaId: string;
  title: string;
  workspace: unknown;
  uiState: unknown;
}

export const createWorkbenchFromSnapshot = (snapshot: WorkbenchSnapshot) =>
  invoke<WorkbenchRecord>('create_workbench_from_snapshot', { ...snapshot });

export const deleteWorkbench = (id: string) => invoke('delete_workbench', { id });

/** Tells the host whether a save is still to be written before the program may quit. */
export const setCanvasSavePending = (pending: boolean) => invoke('canvas_save_pending', { pending });

/** Answers the host's quit request once the canvas has flushed its save. */
export const canvasQuitReady = () => invoke('canvas_quit_ready', {});

export const deleteAttachment = (id: string) => invoke<null>('delete_attachment', { id });

export const readTextFile = (path: string) => invoke<string>('read_text_file', { path });

export const openFile = (path: string) => invoke<null>('open_file', { path });
