// Workmate's side of the canvas command bus: one command or snapshot request posted at a time, each
// answered by the result that carries its own id.
import {
  commandResults,
  plannerBus,
  snapshotRequest,
  snapshotResult,
  viewportCommand,
  type CommandResult,
} from '$lib/canvas/commandBus.svelte';
import type { CanvasSnapshot, ViewportCommand } from './canvasPort';

export type PlannerResult = CommandResult;

export const SNAPSHOT_TIMEOUT_MS = 3000;

export function commandTimeoutMs(verb: string): number {
  if (verb === 'browserType') return 30000;
  if (verb === 'browserUploadFile') return 300000;
  return 5000;
}

export interface BusTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: BusTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

let timers: BusTimers = realTimers;

/** Tests run the time limits on fake timers. */
export function setBusTimers(next: BusTimers | null): void {
  timers = next ?? realTimers;
}

const uuid = () => crypto.randomUUID();

/** Calls `take` with each value the store holds until it answers true; returns the stop. */
function watch<T>(read: () => T, take: (value: T) => boolean): () => void {
  let stopped = false;
  let stop: () => void = () => {};
  stop = $effect.root(() => {
    $effect(() => {
      const value = read();
      if (!stopped && take(value)) {
        stopped = true;
        queueMicrotask(() => stop());
      }
    });
  });
  return () => {
    stopped = true;
    stop();
  };
}

/** Posts one command and resolves with its result, or a time-out result; never rejects. */
export function sendPlannerCommand(verb: string, params: Record<string, unknown>): Promise<PlannerResult> {
  const limit = commandTimeoutMs(verb);
  const command = { id: uuid(), verb, params, timestamp: Date.now() };
  return new Promise((resolve) => {
    let timer: unknown = null;
    const stop = watch(
      () => commandResults.current,
      (result) => {
        if (!result || result.commandId !== command.id) return false;
        timers.clearTimeout(timer);
        commandResults.current = null;
        resolve(result);
        return true;
      },
    );
    timer = timers.setTimeout(() => {
      stop();
      resolve({ commandId: command.id, ok: false, error: `Command '${verb}' timed out after ${limit}ms` });
    }, limit);
    plannerBus.current = command;
  });
}

/** Asks the open canvas for a snapshot; a late answer to an earlier request is never taken. */
export function requestCanvasSnapshot(scope?: { mode: string; [key: string]: unknown }): Promise<CanvasSnapshot> {
  const id = uuid();
  return new Promise((resolve, reject) => {
    let timer: unknown = null;
    const stop = watch(
      () => snapshotResult.current,
      (answer) => {
        if (!answer || answer.requestId !== id) return false;
        const snapshot = answer.snapshot as CanvasSnapshot;
        if (!(Number(snapshot?.timestamp) > 0)) return false;
        timers.clearTimeout(timer);
        snapshotResult.current = null;
        resolve(snapshot);
        return true;
      },
    );
    timer = timers.setTimeout(() => {
      stop();
      reject(new Error(`Snapshot request timed out after ${SNAPSHOT_TIMEOUT_MS}ms`));
    }, SNAPSHOT_TIMEOUT_MS);
    snapshotRequest.current = { id, scope: scope ?? { mode: 'all' } };
  });
}

export function postViewportCommand(command: ViewportCommand): void {
  viewportCommand.current = command;
}
