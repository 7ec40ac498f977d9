// The canvas command bus: stores that the Workmate tools and the open canvas share. The canvas takes each
// request and clears its store at once. Viewport commands and screenshot requests are answered by the
// canvas itself; planner commands and snapshot requests go to the executor and builder that the Workmate
// assistant registers. The quit handshake lives here too: the native side asks before quitting whether to
// wait for the canvas's save, and is told once it may go on.
import { untrack } from 'svelte';
import { toPng } from 'html-to-image';
import { listen } from '$lib/bridge';
import { hasUnsavedPanelEdits } from '$lib/workbench/mountedPanels';
import { canvasQuitAsking, canvasQuitCancelled, canvasQuitReady, setCanvasSavePending } from './api';
import type { CanvasContext } from './kindHooks';

export const QUIT_REQUESTED_EVENT = 'canvas-quit-requested';
/** How long a quit the user confirmed waits for the canvas's save (the host's own limit). */
export const QUIT_SAVE_LIMIT_MS = 8000;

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

/**
 * One value of the bus. A value is replaced whole, never changed in place, so it is held as it is: a deep
 * proxy would make every read of a large snapshot or page text a tracked one.
 */
class BusSlot<T> {
  current = $state.raw<T | null>(null);
}

export const plannerBus = new BusSlot<PlannerCommand>();
export const commandResults = new BusSlot<CommandResult>();
export interface SnapshotRequest {
  id: string;
  scope?: { mode?: string; [key: string]: unknown };
}
/** A snapshot answer names the request it answers; only that request takes it. */
export interface SnapshotAnswer {
  requestId: string;
  snapshot: unknown;
}

export const snapshotRequest = new BusSlot<SnapshotRequest>();
export const snapshotResult = new BusSlot<SnapshotAnswer>();
export const viewportCommand = new BusSlot<ViewportCommand>();
export const screenshotRequestStore = new BusSlot<{ id: string }>();
export const screenshotResponseStore = new BusSlot<{ requestId: string; base64: string }>();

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
  /** Asks whether quitting may discard the unsaved edits of the Workbench editors; true to quit. */
  confirmQuit(): Promise<boolean>;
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
      const pending = host.savesBeforeQuit() || hasUnsavedPanelEdits();
      setCanvasSavePending(pending).catch(() => {});
    });
  });
  const stopQuit = listenForQuit(host);
  return () => {
    stopEffects();
    stopQuit();
  };
}

export interface QuitAnswers {
  asking(): Promise<boolean>;
  ready(): Promise<unknown>;
  cancelled(): Promise<unknown>;
}

const hostAnswers: QuitAnswers = { asking: canvasQuitAsking, ready: canvasQuitReady, cancelled: canvasQuitCancelled };

/** The answer to each quit request: with unsaved editor edits the user is asked first (the host waits
 *  without a limit meanwhile, and a repeated request while the question is open only keeps it waiting);
 *  "Discard" saves the canvas and lets the quit go on, "Cancel" ends it. */
export function quitResponder(
  host: Pick<BusHost, 'flushBeforeQuit' | 'confirmQuit'>,
  answers: QuitAnswers = hostAnswers,
  saveLimitMs = QUIT_SAVE_LIMIT_MS,
): () => Promise<void> {
  let asking = false;
  // After a question the host no longer limits the wait, so the save is limited here.
  const flush = (limited: boolean) => {
    const saved = host.flushBeforeQuit().catch(() => false);
    return limited ? Promise.race([saved, new Promise((resolve) => setTimeout(resolve, saveLimitMs))]) : saved;
  };
  return async () => {
    if (asking) {
      await answers.asking().catch(() => false);
      return;
    }
    let asked = false;
    if (hasUnsavedPanelEdits()) {
      asking = true;
      try {
        // Too late (the host's limit passed): the quit is going on, so only the save is left to do.
        asked = await answers.asking().catch(() => false);
        if (asked && !(await host.confirmQuit())) {
          await answers.cancelled().catch(() => {});
          return;
        }
      } finally {
        asking = false;
      }
    }
    await flush(asked);
    await answers.ready().catch(() => {});
  };
}

function listenForQuit(host: BusHost): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  listen(QUIT_REQUESTED_EVENT, quitResponder(host)).then(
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
