// The canvas command bus: stores that the Workmate tools and the open canvas share. The canvas takes each
// request and clears its store at once. Viewport commands and screenshot requests are answered by the
// canvas itself; planner commands and snapshot requests go to the executor and builder that the Workmate
// assistant registers. The quit handshake lives here too: the native side asks before quitting whether to
// wait for the canvas's save, and is told once it may go on.
import { untrack } from 'svelte';
import { toPng } from 'html-to-image';
import { listen } from '$lib/bridge';
import { canvasQuitReady, setCanvasSavePending } from './api';
import type { CanvasContext } from './kindHooks';

export const QUIT_REQUESTED_EVENT = 'canvas-quit-requested';

export interface PlannerCommand {
  id: string;
  verb: string;
  params: Record<string, unknown>;
  timestamp: number;
}

export interface CommandResult {
  commandId: string;
  ok: boolean;
  data?: unknown;
  error?: string;
}

export interface ViewportCommand {
  x: number;
  y: number;
  zoomCeiling?: number;
  targetZoom?: number;
}

export const plannerBus = $state<{ current: PlannerCommand | null }>({ current: null });
export const commandResults = $state<{ current: CommandResult | null }>({ current: null });
export interface SnapshotRequest {
  id: string;
  scope?: { mode?: string; [key: string]: unknown };
}
/** A snapshot answer names the request it answers; only that request takes it. */
export interface SnapshotAnswer {
  requestId: string;
  snapshot: unknown;
}

export const snapshotRequest = $state<{ current: SnapshotRequest | null }>({ current: null });
export const snapshotResult = $state<{ current: SnapshotAnswer | null }>({ current: null });
export const viewportCommand = $state<{ current: ViewportCommand | null }>({ current: null });
export const screenshotRequestStore = $state<{ current: { id: string } | null }>({ current: null });
export const screenshotResponseStore = $state<{ current: { requestId: string; base64: string } | null }>({ current: null });

/** What the executor needs of the open canvas besides the element operations. */
export interface PlannerCanvas extends CanvasContext {
  /** Marks the changes made until it is cleared as the assistant's. */
  setAssistantCommandRunning(running: boolean): void;
  insertStructure(kind: string, options: { autoSelect?: boolean; origin?: 'user' | 'planner'; at?: { x: number; y: number } }): HTMLElement | null;
  history: {
    captureSnapshot(): unknown;
    pushSnapshot(snapshot: never): void;
    discardSnapshot(snapshot: never): void;
    setSuppressed(on: boolean): void;
  };
}

/**
 * How a command changes the canvas: each change runs synchronously as the assistant's, with the editor's
 * own undo step left out (the command's snapshot is its one step). Between changes (while a command waits
 * for a page) nothing is marked, so the user's edits meanwhile take their undo steps and autosave, and
 * overlapping commands never clear each other's marks.
 */
export interface CommandScope {
  change<T>(apply: () => T): T;
}

export type PlannerExecutor = (command: PlannerCommand, canvas: PlannerCanvas, scope: CommandScope) => Promise<CommandResult>;
export type SnapshotBuilder = (request: SnapshotRequest, canvas: PlannerCanvas) => unknown;

let executor: PlannerExecutor | null = null;
let builder: SnapshotBuilder | null = null;

export function registerPlannerExecutor(next: PlannerExecutor | null): void {
  executor = next;
}

export function registerSnapshotBuilder(next: SnapshotBuilder | null): void {
  builder = next;
}

/** Runs one planner command against the canvas, as one undo step when it succeeds. */
export async function runPlannerCommand(command: PlannerCommand, canvas: PlannerCanvas): Promise<void> {
  if (!executor) {
    commandResults.current = { commandId: command.id, ok: false, error: 'No Workmate command executor is available' };
    return;
  }
  if (!canvas.surface) {
    commandResults.current = { commandId: command.id, ok: false, error: 'Canvas not initialized' };
    return;
  }
  const scope = commandScope(canvas);
  let result: CommandResult;
  try {
    result = await executor(command, canvas, scope);
  } catch (error) {
    result = { commandId: command.id, ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  const before = scope.taken();
  if (before) {
    if (result.ok) canvas.history.pushSnapshot(before as never);
    else canvas.history.discardSnapshot(before as never);
  }
  if (result.ok && before) scope.change(() => canvas.markChanged());
  commandResults.current = { ...result, commandId: command.id };
}

/**
 * The command's undo snapshot is taken right before its first change, so a command that waited for a
 * page meanwhile never takes back what happened while it waited, and one that changes nothing adds no
 * step.
 */
export function commandScope(canvas: PlannerCanvas): CommandScope & { taken(): unknown } {
  let before: unknown = null;
  return {
    change<T>(apply: () => T): T {
      before ??= canvas.history.captureSnapshot();
      canvas.setAssistantCommandRunning(true);
      canvas.history.setSuppressed(true);
      try {
        return apply();
      } finally {
        canvas.history.setSuppressed(false);
        canvas.setAssistantCommandRunning(false);
      }
    },
    taken: () => before,
  };
}

export function answerSnapshotRequest(request: SnapshotRequest, canvas: PlannerCanvas): void {
  if (!builder) return;
  snapshotResult.current = { requestId: request.id, snapshot: builder(request, canvas) };
}

/** What the bus needs of the open canvas besides the planner's operations. */
export interface BusHost {
  /** Readies every element to be read and measured, before any request is acted on. */
  prepare(): void;
  /** The element a screenshot shows. */
  viewport(): HTMLElement | null;
  applyViewportCommand(command: ViewportCommand): void;
  /** Whether a quit waits for this canvas's save (read reactively). */
  savesBeforeQuit(): boolean;
  /** Writes what is unsaved before the program quits. */
  flushBeforeQuit(): Promise<unknown>;
}

/** Answers the bus's requests and the quit handshake for the open canvas; returns the disconnect. */
export function connectCanvas(canvas: PlannerCanvas, host: BusHost): () => void {
  const stopEffects = $effect.root(() => {
    $effect(() => {
      const command = plannerBus.current;
      if (!command) return;
      plannerBus.current = null;
      untrack(() => host.prepare());
      void runPlannerCommand(command, canvas);
    });
    $effect(() => {
      const request = snapshotRequest.current;
      if (!request) return;
      snapshotRequest.current = null;
      untrack(() => host.prepare());
      answerSnapshotRequest(request, canvas);
    });
    $effect(() => {
      const command = viewportCommand.current;
      if (!command) return;
      viewportCommand.current = null;
      untrack(() => host.prepare());
      host.applyViewportCommand(command);
    });
    $effect(() => {
      const request = screenshotRequestStore.current;
      if (!request) return;
      screenshotRequestStore.current = null;
      untrack(() => host.prepare());
      void answerScreenshot(request.id, host.viewport());
    });
    $effect(() => {
      const pending = host.savesBeforeQuit();
      setCanvasSavePending(pending).catch(() => {});
    });
  });
  const stopQuit = listenForQuit(host);
  return () => {
    stopEffects();
    stopQuit();
  };
}

function listenForQuit(host: BusHost): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  listen(QUIT_REQUESTED_EVENT, async () => {
    await host.flushBeforeQuit().catch(() => false);
    canvasQuitReady().catch(() => {});
  }).then(
    (unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    },
    (error: unknown) => console.error('Failed to listen for quitting:', error),
  );
  return () => {
    gone = true;
    stop?.();
  };
}

async function answerScreenshot(id: string, viewport: HTMLElement | null): Promise<void> {
  let base64 = '';
  if (viewport) {
    try {
      const url = await toPng(viewport, { pixelRatio: 1, cacheBust: false, backgroundColor: undefined });
      base64 = url.slice(url.indexOf(',') + 1);
    } catch (error) {
      console.error('[Canvas] Screenshot capture failed:', error);
    }
  }
  screenshotResponseStore.current = { requestId: id, base64 };
}
