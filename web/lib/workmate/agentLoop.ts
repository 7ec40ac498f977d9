// The agent loop: one Workmate answer as a series of model requests, tool batches, an optional review
// pass and the stored answer. Its clock, clients, canvas and commands come in as dependencies.
import type { ChatMessage } from '$lib/api/types';
import type { CanvasPort, CanvasSnapshot } from './canvasPort';
import { WorkmateStreamError, type StreamCallbacks, type StreamCompletion } from './cloudRequest';
import { pairToolBlocks, type HistoryEntry, type ToolResultBlock, type ToolUseBlock, type WorkmateBlock } from './metadata';
import { providerOf } from './models';
import { buildReviewRegion, reviewPrompt, type ReviewState } from './reviewPass';
import type { SystemPrompt, WorkmateMode } from './systemPrompt';
import { budgetExceededText, CANCELLED, CHAT_MODE_REFUSAL, isAutoApproved, NOT_APPROVED, rejectedText, toolsForRequest } from './toolPolicy';
import { isCanvasBusTool, isMutatingTool, isReadOnlyTool, positionedTools, withoutBusToolUses, type ToolListEntry } from './toolCatalogue';

export const MAX_MODEL_REQUESTS = 10;
export const MAX_RETRY_WAIT_SECONDS = 120;
const PACE_MS = 80;
const PACE_CHARS = 5;
const CAMERA_WAIT_MS = 300;
const BLOCK = 850;

export const TEXTS = {
  incomplete: 'Response may be incomplete after reaching the internal continuation limit.',
  saveResponse: 'Failed to save response',
  codexSignIn: 'Sign in with ChatGPT to use Codex.',
  continueNote:
    '[Your previous response hit the output limit. Continue exactly from where you left off. Do not repeat any text already sent. This is still the same assistant turn.]',
};

export interface ApprovalAnswer {
  approved: ToolUseBlock[];
  rejected: { block: ToolUseBlock; reason: string }[];
}

export interface ToolApprovalRequest {
  tools: { block: ToolUseBlock; approved: boolean }[];
  respond(answer: ApprovalAnswer): void;
}

export interface RateLimitState {
  retryAfterSeconds: number;
  retryAt: number;
  countdown: number;
}

/** The store's values the loop reads and writes. */
export interface AnswerState {
  mode: WorkmateMode;
  model: string;
  streamingContent: string;
  streamingThinking: string;
  streamingChunks: string[];
  streamingBlocks: WorkmateBlock[];
  activeTools: string[];
  toolApproval: ToolApprovalRequest | null;
  error: string | null;
  rateLimit: RateLimitState | null;
  /** The code-execution container of the last Anthropic response. */
  container: string | null;
}

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export interface CodexTurnCallbacks extends StreamCallbacks {
  onToolCall(call: ToolUseBlock): Promise<ToolResultBlock>;
}

/** One model request of one provider, with the request built from the loop's state. */
export interface ModelRequest {
  chatId: string;
  prompt: SystemPrompt;
  conversation: HistoryEntry[];
  tools: readonly ToolListEntry[];
  model: string;
  container: string | null;
  serviceTier: 'fast' | null;
}

export interface ModelClients {
  anthropic(request: ModelRequest, callbacks: StreamCallbacks, signal: AbortSignal): Promise<void>;
  openai(request: ModelRequest, callbacks: StreamCallbacks, signal: AbortSignal): Promise<void>;
  google(request: ModelRequest, callbacks: StreamCallbacks, signal: AbortSignal): Promise<void>;
  codex(request: ModelRequest, callbacks: CodexTurnCallbacks, signal: AbortSignal): Promise<void>;
}

export interface LoopDeps {
  state: AnswerState;
  clock: Clock;
  clients: ModelClients;
  canvas: CanvasPort;
  responseMode(): 'calm' | 'normal' | 'fast';
  codexSignedIn(): Promise<boolean>;
  addMessage(chatId: string, role: string, content: string, metadata: string | null): Promise<ChatMessage>;
  appendIfActive(chatId: string, message: ChatMessage): void;
  getActiveCanvas(): string;
}

export function sleep(clock: Clock, ms: number): Promise<void> {
  return new Promise((resolve) => clock.setTimeout(resolve, ms));
}

/** Waits out a rate limit, at most MAX_RETRY_WAIT_SECONDS, ending at the first tick after an abort. */
export function waitForRateLimit(deps: Pick<LoopDeps, 'state' | 'clock'>, seconds: number, signal: AbortSignal): Promise<void> {
  const { state, clock } = deps;
  const wait = Math.min(seconds, MAX_RETRY_WAIT_SECONDS);
  const retryAt = clock.now() + wait * 1000;
  state.rateLimit = { retryAfterSeconds: wait, retryAt, countdown: wait };
  return new Promise((resolve) => {
    const tick = clock.setInterval(() => {
      const countdown = Math.max(0, Math.ceil((retryAt - clock.now()) / 1000));
      if (countdown <= 0 || signal.aborted) {
        clock.clearInterval(tick);
        state.rateLimit = null;
        resolve();
      } else if (state.rateLimit) state.rateLimit = { ...state.rateLimit, countdown };
    }, 1000);
  });
}

/** Asks the user about calls; an abort answers at once with every call rejected as cancelled. */
export function requestToolApproval(state: AnswerState, calls: ToolUseBlock[], signal: AbortSignal): Promise<ApprovalAnswer> {
  const cancelled = (): ApprovalAnswer => ({ approved: [], rejected: calls.map((block) => ({ block, reason: CANCELLED })) });
  if (signal.aborted) {
    state.toolApproval = null;
    return Promise.resolve(cancelled());
  }
  return new Promise((resolve) => {
    let done = false;
    const finish = (answer: ApprovalAnswer) => {
      if (done) return;
      done = true;
      signal.removeEventListener('abort', onAbort);
      if (state.toolApproval === request) state.toolApproval = null;
      resolve(answer);
    };
    const onAbort = () => {
      state.toolApproval = null;
      finish(cancelled());
    };
    const request: ToolApprovalRequest = { tools: calls.map((block) => ({ block, approved: true })), respond: finish };
    signal.addEventListener('abort', onAbort);
    state.toolApproval = request;
  });
}

const failed = (call: ToolUseBlock, content: string): ToolResultBlock => ({ type: 'tool_result', tool_use_id: call.id, content, is_error: true });

const STACK_DISTURBING = new Set([
  'canvas_add_text', 'canvas_add_structure', 'canvas_add_content_card', 'canvas_add_structure_node', 'canvas_remove_structure_node',
  'canvas_transform_element', 'canvas_move_element', 'canvas_remove_element', 'canvas_edit_text',
]);
const ADD_TOOLS = new Set(['canvas_add_text', 'canvas_add_structure', 'canvas_add_content_card']);

const joinTexts = (blocks: readonly WorkmateBlock[]) =>
  blocks.flatMap((b) => (b.type === 'text' ? [b.text] : [])).join('\n\n');

/** One answer: at most MAX_MODEL_REQUESTS model requests, then the stored answer. */
export async function runAgentLoop(
  deps: LoopDeps,
  chatId: string,
  prompt: SystemPrompt,
  history: HistoryEntry[],
  signal: AbortSignal,
  snapshotBefore: CanvasSnapshot | null,
): Promise<void> {
  const { state, clock, canvas } = deps;
  const conversation = [...history];
  const answer: WorkmateBlock[] = [];
  let heldBack: WorkmateBlock[] = [];
  let snapshot = snapshotBefore;
  let canvasChanged = false;
  let review: ReviewState | null = null;
  let reviewBegun = false;
  let cameraFocused = false;
  let lastStopReason: string | null = null;
  let container: string | null = null;
  let requests = 0;

  const clearStreamingText = () => {
    state.streamingContent = '';
    state.streamingThinking = '';
    state.streamingChunks = [];
  };

  const storeAnswer = async (blocks: WorkmateBlock[], extra: { container?: string | null; truncated?: boolean }, normalEnd: boolean) => {
    // The answer stays on screen until its stored message replaces it.
    state.streamingBlocks = [...blocks];
    const stored = withoutBusToolUses(blocks);
    const metadata: Record<string, unknown> = { blocks: stored };
    if (extra.container) metadata.container = extra.container;
    if (extra.truncated) metadata.truncated = true;
    try {
      const message = await deps.addMessage(chatId, 'assistant', joinTexts(stored), JSON.stringify(metadata));
      deps.appendIfActive(chatId, message);
    } catch (error) {
      console.error('[Workmate] Failed to save assistant message:', error);
      if (normalEnd) state.error = TEXTS.saveResponse;
    }
  };

  const storeToolResults = async (results: ToolResultBlock[], what: string) => {
    if (results.length === 0) return;
    try {
      const message = await deps.addMessage(chatId, 'user', '[Tool results]', JSON.stringify({ blocks: results, isToolResult: true }));
      deps.appendIfActive(chatId, message);
    } catch (error) {
      console.error(what, error);
    }
  };

  const seedFresh = async () => {
    try {
      canvas.seedPlacementStacking(await canvas.requestCanvasSnapshot());
    } catch {
      // Stacking then starts from what it knew.
    }
  };

  const focusCameraOnTools = async (calls: ToolUseBlock[]) => {
    const points: { x: number; y: number }[] = [];
    let fresh: CanvasSnapshot | null | undefined;
    for (const call of calls) {
      const input = call.input;
      if (positionedTools.has(call.name) && typeof input.row === 'number' && typeof input.col === 'number') {
        points.push({ x: Math.round(input.col) * BLOCK + BLOCK / 2, y: Math.round(input.row) * BLOCK + BLOCK / 2 });
      } else if (call.name === 'canvas_draw' && Array.isArray(input.points) && input.points.length) {
        const pts = input.points as { row?: number; col?: number }[];
        const mean = (k: 'row' | 'col') => pts.reduce((s, p) => s + Number(p?.[k] ?? 0), 0) / pts.length;
        points.push({ x: mean('col') * BLOCK, y: mean('row') * BLOCK });
      } else {
        const target = [input.element_id, input.instance_id, input.workbench_id].find((v) => typeof v === 'string') as string | undefined;
        if (!target) continue;
        if (fresh === undefined) fresh = await canvas.requestCanvasSnapshot().catch(() => null);
        const el = fresh?.elements.find(
          (e) => e.id === target || e.plannerId === target || e.browserProperties?.instanceId === target || e.workbenchProperties?.workbenchId === target,
        );
        if (el && [el.x, el.y, el.width, el.height].every((v) => typeof v === 'number'))
          points.push({ x: el.x! + el.width! / 2, y: el.y! + el.height! / 2 });
      }
    }
    if (points.length === 0) return;
    cameraFocused = true;
    const mean = (k: 'x' | 'y') => points.reduce((s, p) => s + p[k], 0) / points.length;
    canvas.postViewportCommand({ x: mean('x'), y: mean('y'), zoomCeiling: 0.5, targetZoom: 0.44 });
    await sleep(clock, CAMERA_WAIT_MS);
  };

  /** After a successful change: the new snapshots, and the updated state appended to the result. */
  const afterChange = async (result: ToolResultBlock) => {
    canvasChanged = true;
    try {
      snapshot = await canvas.requestCanvasSnapshot();
      let shown = snapshot;
      if (review) {
        review.snapshot = await canvas.requestCanvasSnapshot({ mode: 'viewport', viewport: review.bounds });
        shown = review.snapshot;
      }
      if (typeof result.content === 'string') {
        const title = review ? '--- Updated Review Region ---' : '--- Updated Canvas State ---';
        result.content = `${result.content}\n\n${title}\n${canvas.formatCanvasSnapshot(shown)}`;
      }
    } catch (error) {
      console.warn('[Workmate] Post-mutation snapshot failed:', error);
    }
  };

  const runTool = async (call: ToolUseBlock): Promise<ToolResultBlock> => {
    if (!state.activeTools.includes(call.name)) state.activeTools = [...state.activeTools, call.name];
    try {
      return await canvas.executeWorkmateTool(call, review, deps.getActiveCanvas);
    } catch (error) {
      return failed(call, `Tool error: ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      state.activeTools = state.activeTools.filter((n) => n !== call.name);
    }
  };

  let stackDisturbedInRequest = false;

  /** A Codex tool call, asked about alone when its mode requires. */
  const executeToolWithApproval = async (call: ToolUseBlock): Promise<ToolResultBlock> => {
    if (signal.aborted) return failed(call, CANCELLED);
    const mode = state.mode;
    if (mode === 'chat' && !isReadOnlyTool(call.name)) return failed(call, CHAT_MODE_REFUSAL);
    if (review && review.adjustmentBudget - review.adjustmentsUsed <= 0) return failed(call, budgetExceededText(0));
    if (!isAutoApproved(mode, call.name)) {
      const decision = await requestToolApproval(state, [call], signal);
      if (signal.aborted) return failed(call, CANCELLED);
      const rejected = decision.rejected.find((r) => r.block.id === call.id);
      if (rejected) return failed(call, rejectedText(rejected.reason));
      if (!decision.approved.some((b) => b.id === call.id)) return failed(call, NOT_APPROVED);
    }
    const result = await runTool(call);
    if (!result.is_error && isMutatingTool(call.name)) {
      await afterChange(result);
      if (review) review.adjustmentsUsed += 1;
    }
    return result;
  };

  const onCodexToolCall = async (call: ToolUseBlock): Promise<ToolResultBlock> => {
    if (!review && !cameraFocused) await focusCameraOnTools([call]);
    if (stackDisturbedInRequest && ADD_TOOLS.has(call.name)) await seedFresh();
    if (STACK_DISTURBING.has(call.name)) stackDisturbedInRequest = true;
    const result = await executeToolWithApproval(call);
    if (!isCanvasBusTool(call.name)) await storeToolResults([result], '[Workmate] Failed to save Codex tool result:');
    return result;
  };

  const runToolBatch = async (completion: StreamCompletion): Promise<boolean> => {
    const calls = completion.blocks.filter((b): b is ToolUseBlock => b.type === 'tool_use');
    if (calls.length === 0) return false;
    if (!review) {
      answer.push(...heldBack);
      heldBack = [];
    }
    answer.push(...completion.blocks);
    // The batch's text stays on screen through the approval and the tools, and is kept by a stop.
    state.streamingBlocks = [...answer];
    canvas.resetPlacementStacking();
    if (snapshot) canvas.seedPlacementStacking(snapshot);
    if (!review && !cameraFocused) await focusCameraOnTools(calls);

    const results: ToolResultBlock[] = [];
    let runnable = calls;
    if (review) {
      const remaining = Math.max(0, review.adjustmentBudget - review.adjustmentsUsed);
      runnable = calls.slice(0, remaining);
      for (const call of calls.slice(remaining)) results.push(failed(call, budgetExceededText(remaining)));
    }
    const mode = state.mode;
    const needsApproval = runnable.filter((c) => !isAutoApproved(mode, c.name) && !(mode === 'chat' && !isReadOnlyTool(c.name)));
    const approved = new Set(runnable.filter((c) => isAutoApproved(mode, c.name)).map((c) => c.id));
    const rejected = new Map<string, string>();
    if (needsApproval.length) {
      const decision = await requestToolApproval(state, needsApproval, signal);
      if (signal.aborted) return false;
      for (const block of decision.approved) approved.add(block.id);
      for (const { block, reason } of decision.rejected) rejected.set(block.id, reason);
    }
    let changed = false;
    let disturbed = false;
    for (const call of runnable) {
      if (signal.aborted) return false;
      let result: ToolResultBlock;
      if (mode === 'chat' && !isReadOnlyTool(call.name)) result = failed(call, CHAT_MODE_REFUSAL);
      else if (rejected.has(call.id)) result = failed(call, rejectedText(rejected.get(call.id)!));
      else if (!approved.has(call.id)) result = failed(call, NOT_APPROVED);
      else {
        if (disturbed && ADD_TOOLS.has(call.name)) await seedFresh();
        result = await runTool(call);
        if (STACK_DISTURBING.has(call.name)) disturbed = true;
        if (!result.is_error && isMutatingTool(call.name)) {
          changed = true;
          if (review) review.adjustmentsUsed += 1;
        }
      }
      results.push(result);
    }
    if (changed && results.length) await afterChange(results[results.length - 1]);
    conversation.push({ role: 'assistant', content: completion.blocks }, { role: 'user', content: results });
    await storeToolResults(
      results.filter((r) => !isCanvasBusTool(calls.find((c) => c.id === r.tool_use_id)?.name ?? '')),
      '[Workmate] Failed to save tool results:',
    );
    return true;
  };

  for (requests = 0; requests < MAX_MODEL_REQUESTS; requests++) {
    if (signal.aborted) return;
    clearStreamingText();
    state.streamingBlocks = [...answer];
    const mode = state.mode;
    const model = state.model;
    const tools = toolsForRequest(mode, review);
    const silent = canvasChanged && !reviewBegun;
    const calm = deps.responseMode() === 'calm';
    let textBuffer = '';
    let thinkingBuffer = '';
    let pacer: unknown = null;
    const showText = (text: string) => {
      state.streamingContent += text;
      // Appended in place: copying the list for every piece costs quadratic time over a long answer.
      state.streamingChunks.push(text);
    };
    if (calm && !silent) {
      pacer = clock.setInterval(() => {
        if (textBuffer) {
          showText(textBuffer.slice(0, PACE_CHARS));
          textBuffer = textBuffer.slice(PACE_CHARS);
        }
        if (thinkingBuffer) {
          state.streamingThinking += thinkingBuffer.slice(0, PACE_CHARS);
          thinkingBuffer = thinkingBuffer.slice(PACE_CHARS);
        }
      }, PACE_MS);
    }
    let completion: StreamCompletion | null = null;
    let failure: WorkmateStreamError | null = null;
    const callbacks: StreamCallbacks = {
      onTextDelta: (text) => {
        if (signal.aborted || silent) return;
        if (calm) textBuffer += text;
        else showText(text);
      },
      onThinkingDelta: (text) => {
        if (signal.aborted || silent) return;
        if (calm) thinkingBuffer += text;
        else state.streamingThinking += text;
      },
      onBlockStart: (_index, type, name) => {
        if (signal.aborted) return;
        if (type === 'thinking' && !state.streamingBlocks.some((b) => b.type === 'thinking'))
          state.streamingBlocks = [...state.streamingBlocks, { type: 'thinking', thinking: '', signature: '' }];
        if (type === 'tool_use' || type === 'server_tool_use') state.activeTools = [...state.activeTools, name || type];
      },
      onBlockStop: (_index, type, name) => {
        if (signal.aborted) return;
        if (type === 'tool_use' || type === 'server_tool_use') {
          const at = state.activeTools.indexOf(name || type);
          if (at >= 0) state.activeTools = state.activeTools.filter((_, i) => i !== at);
        }
      },
      onComplete: (c) => void (completion = c),
      onError: (e) => void (failure = e),
    };

    const provider = providerOf(model);
    const request: ModelRequest = {
      chatId,
      prompt,
      // A call cut off by the output limit has no result: the services refuse either half alone.
      conversation: pairToolBlocks(conversation),
      tools,
      model,
      container: provider === 'anthropic' ? state.container : null,
      serviceTier: deps.responseMode() === 'fast' ? 'fast' : null,
    };
    try {
      if (provider === 'codex') {
        if (!(await deps.codexSignedIn())) failure = new WorkmateStreamError(TEXTS.codexSignIn);
        else {
          canvas.resetPlacementStacking();
          if (snapshot) canvas.seedPlacementStacking(snapshot);
          stackDisturbedInRequest = false;
          await deps.clients.codex(request, { ...callbacks, onToolCall: onCodexToolCall }, signal);
        }
      } else {
        await deps.clients[provider](request, callbacks, signal);
      }
      while (!signal.aborted && (textBuffer || thinkingBuffer)) await sleep(clock, PACE_MS);
    } finally {
      if (pacer !== null) clock.clearInterval(pacer);
    }
    if (signal.aborted) return;

    const error = failure as WorkmateStreamError | null;
    if (error) {
      // A rate limit on the last request leaves nothing to retry: the answer fails with it.
      if (error.isRateLimit && error.retryAfterSeconds !== undefined && requests + 1 < MAX_MODEL_REQUESTS) {
        console.warn('[Workmate] Rate limited, retrying in', error.retryAfterSeconds, 's');
        await waitForRateLimit(deps, error.retryAfterSeconds, signal);
        continue;
      }
      console.error('[Workmate] Stream error:', error);
      state.error = error.message;
      return;
    }
    const done = completion as StreamCompletion | null;
    if (!done) return;
    lastStopReason = done.stopReason;
    state.activeTools = [];
    if (done.container) {
      state.container = done.container;
      container = done.container;
    }
    clearStreamingText();

    if (done.stopReason === 'max_tokens') {
      (silent ? heldBack : answer).push(...done.blocks);
      conversation.push({ role: 'assistant', content: done.blocks }, { role: 'user', content: TEXTS.continueNote });
    } else if (done.stopReason === 'end_turn') {
      if (canvasChanged && !reviewBegun) {
        heldBack.push(...done.blocks);
        reviewBegun = true;
        try {
          review = await buildReviewRegion(snapshotBefore, snapshot, (scope) => canvas.requestCanvasSnapshot(scope));
        } catch (err) {
          console.warn('[Workmate] Review snapshot failed:', err);
          review = null;
        }
        if (review) {
          conversation.push({ role: 'assistant', content: done.blocks }, { role: 'user', content: reviewPrompt(review, canvas.formatCanvasSnapshot) });
          continue;
        }
        answer.push(...heldBack);
        heldBack = [];
      } else {
        answer.push(...done.blocks, ...heldBack);
        heldBack = [];
      }
      await storeAnswer(answer, { container }, true);
      return;
    } else if (done.stopReason === 'tool_use') {
      if (!(await runToolBatch(done))) return;
    } else if (done.stopReason === 'pause_turn') {
      if (!review) {
        answer.push(...heldBack);
        heldBack = [];
      }
      answer.push(...done.blocks);
      conversation.push({ role: 'assistant', content: done.blocks });
    } else {
      console.warn('[Workmate] Unknown stop reason:', done.stopReason);
      break;
    }
  }
  const blocks = [...answer, ...heldBack];
  const wantedMore = lastStopReason === 'tool_use' || lastStopReason === 'max_tokens';
  if (blocks.length) await storeAnswer(blocks, wantedMore ? { truncated: true } : {}, false);
  if (wantedMore) state.error = TEXTS.incomplete;
  if (requests >= MAX_MODEL_REQUESTS)
    console.warn('[Workmate] Conversation loop hit max iterations, last stop reason:', { maxIterations: MAX_MODEL_REQUESTS, lastStopReason });
}
