// The agent loop: one Workmate answer as a series of model requests, tool batches, an optional review
// pass and the stored answer. Its clock, clients, canvas and commands come in as dependencies.
import type { ChatMessage } from '$lib/api/types';
import { markAnswerStep } from './answerMarks';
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
  /** Readies what the first request needs, while the answer gathers its context. */
  prepare?(): void;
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
  await new AgentAnswer(deps, chatId, prompt, history, signal, snapshotBefore).run();
}

/** What follows a model request: the next request, the end of the answer, or the stored partial answer. */
type Step = 'next' | 'stop' | 'finish';

/**
 * One request's stream as the user sees it: text and thinking shown as they come, or paced in small steps
 * in calm mode, and nothing while the answer is silent (between a change and its review).
 */
class StreamDisplay {
  completion: StreamCompletion | null = null;
  failure: WorkmateStreamError | null = null;
  readonly callbacks: StreamCallbacks;
  private textBuffer = '';
  private thinkingBuffer = '';
  private readonly pacer: unknown = null;

  constructor(
    private readonly state: AnswerState,
    private readonly clock: Clock,
    signal: AbortSignal,
    readonly silent: boolean,
    calm: boolean,
  ) {
    if (calm && !silent) this.pacer = clock.setInterval(() => this.pace(), PACE_MS);
    this.callbacks = {
      onTextDelta: (text) => {
        if (signal.aborted || silent) return;
        if (calm) this.textBuffer += text;
        else this.showText(text);
      },
      onThinkingDelta: (text) => {
        if (signal.aborted || silent) return;
        if (calm) this.thinkingBuffer += text;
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
      onComplete: (c) => void (this.completion = c),
      onError: (e) => void (this.failure = e),
    };
  }

  /** Paced text still to show. */
  get pending(): boolean {
    return this.textBuffer !== '' || this.thinkingBuffer !== '';
  }

  stop(): void {
    if (this.pacer !== null) this.clock.clearInterval(this.pacer);
  }

  private showText(text: string): void {
    if (this.state.streamingContent === '') markAnswerStep('first-text');
    this.state.streamingContent += text;
    // Appended in place: copying the list for every piece costs quadratic time over a long answer.
    this.state.streamingChunks.push(text);
  }

  private pace(): void {
    if (this.textBuffer) {
      this.showText(this.textBuffer.slice(0, PACE_CHARS));
      this.textBuffer = this.textBuffer.slice(PACE_CHARS);
    }
    if (this.thinkingBuffer) {
      this.state.streamingThinking += this.thinkingBuffer.slice(0, PACE_CHARS);
      this.thinkingBuffer = this.thinkingBuffer.slice(PACE_CHARS);
    }
  }
}

/** The flow of one answer: request, decide on its stop reason, run the tools, review, store. */
class AgentAnswer {
  private readonly conversation: HistoryEntry[];
  private readonly answer: WorkmateBlock[] = [];
  private heldBack: WorkmateBlock[] = [];
  private snapshot: CanvasSnapshot | null;
  private canvasChanged = false;
  private review: ReviewState | null = null;
  private reviewBegun = false;
  private cameraFocused = false;
  private lastStopReason: string | null = null;
  private container: string | null = null;
  private requests = 0;
  private stackDisturbedInRequest = false;

  constructor(
    private readonly deps: LoopDeps,
    private readonly chatId: string,
    private readonly prompt: SystemPrompt,
    history: HistoryEntry[],
    private readonly signal: AbortSignal,
    private readonly snapshotBefore: CanvasSnapshot | null,
  ) {
    this.conversation = [...history];
    this.snapshot = snapshotBefore;
  }

  private get state(): AnswerState {
    return this.deps.state;
  }

  private get canvas(): CanvasPort {
    return this.deps.canvas;
  }

  async run(): Promise<void> {
    for (this.requests = 0; this.requests < MAX_MODEL_REQUESTS; this.requests++) {
      if (this.signal.aborted) return;
      const display = await this.stream();
      if (!display) return;
      if (display.failure) {
        if (await this.waitOutRateLimit(display.failure)) continue;
        return;
      }
      if (!display.completion) return;
      const step = await this.decide(display.completion, display.silent);
      if (step === 'stop') return;
      if (step === 'finish') break;
    }
    await this.finish();
  }

  /** One model request, streamed to the screen; null when the answer was stopped meanwhile. */
  private async stream(): Promise<StreamDisplay | null> {
    const { state, clock } = this.deps;
    this.clearStreamingText();
    state.streamingBlocks = [...this.answer];
    const model = state.model;
    const tools = toolsForRequest(state.mode, this.review);
    const silent = this.canvasChanged && !this.reviewBegun;
    const display = new StreamDisplay(state, clock, this.signal, silent, this.deps.responseMode() === 'calm');
    const provider = providerOf(model);
    const request: ModelRequest = {
      chatId: this.chatId,
      prompt: this.prompt,
      // A call cut off by the output limit has no result: the services refuse either half alone.
      conversation: pairToolBlocks(this.conversation),
      tools,
      model,
      container: provider === 'anthropic' ? state.container : null,
      serviceTier: this.deps.responseMode() === 'fast' ? 'fast' : null,
    };
    try {
      if (provider === 'codex') {
        if (!(await this.deps.codexSignedIn())) display.failure = new WorkmateStreamError(TEXTS.codexSignIn);
        else {
          this.canvas.resetPlacementStacking();
          if (this.snapshot) this.canvas.seedPlacementStacking(this.snapshot);
          this.stackDisturbedInRequest = false;
          await this.deps.clients.codex(request, { ...display.callbacks, onToolCall: (call) => this.onCodexToolCall(call) }, this.signal);
        }
      } else {
        await this.deps.clients[provider](request, display.callbacks, this.signal);
      }
      while (!this.signal.aborted && display.pending) await sleep(clock, PACE_MS);
    } finally {
      display.stop();
    }
    return this.signal.aborted ? null : display;
  }

  /** Waits out a rate limit when a request is left to retry with (true); else the answer fails with the error. */
  private async waitOutRateLimit(error: WorkmateStreamError): Promise<boolean> {
    // A rate limit on the last request leaves nothing to retry: the answer fails with it.
    if (error.isRateLimit && error.retryAfterSeconds !== undefined && this.requests + 1 < MAX_MODEL_REQUESTS) {
      console.warn('[Workmate] Rate limited, retrying in', error.retryAfterSeconds, 's');
      await waitForRateLimit(this.deps, error.retryAfterSeconds, this.signal);
      return true;
    }
    console.error('[Workmate] Stream error:', error);
    this.state.error = error.message;
    return false;
  }

  /** What a completed request's stop reason leads to. */
  private async decide(done: StreamCompletion, silent: boolean): Promise<Step> {
    this.lastStopReason = done.stopReason;
    this.state.activeTools = [];
    if (done.container) {
      this.state.container = done.container;
      this.container = done.container;
    }
    this.clearStreamingText();
    switch (done.stopReason) {
      case 'max_tokens':
        (silent ? this.heldBack : this.answer).push(...done.blocks);
        this.conversation.push({ role: 'assistant', content: done.blocks }, { role: 'user', content: TEXTS.continueNote });
        return 'next';
      case 'end_turn':
        return this.endTurn(done);
      case 'tool_use':
        return (await this.runToolBatch(done)) ? 'next' : 'stop';
      case 'pause_turn':
        this.releaseHeldBack();
        this.answer.push(...done.blocks);
        this.conversation.push({ role: 'assistant', content: done.blocks });
        return 'next';
      default:
        console.warn('[Workmate] Unknown stop reason:', done.stopReason);
        return 'finish';
    }
  }

  /** The model is done: the review of a changed canvas comes first, then the answer is stored. */
  private async endTurn(done: StreamCompletion): Promise<Step> {
    if (this.canvasChanged && !this.reviewBegun) {
      this.heldBack.push(...done.blocks);
      this.reviewBegun = true;
      try {
        this.review = await buildReviewRegion(this.snapshotBefore, this.snapshot, (scope) => this.canvas.requestCanvasSnapshot(scope));
      } catch (err) {
        console.warn('[Workmate] Review snapshot failed:', err);
        this.review = null;
      }
      if (this.review) {
        this.conversation.push(
          { role: 'assistant', content: done.blocks },
          { role: 'user', content: reviewPrompt(this.review, this.canvas.formatCanvasSnapshot) },
        );
        return 'next';
      }
      this.answer.push(...this.heldBack);
      this.heldBack = [];
    } else {
      this.answer.push(...done.blocks, ...this.heldBack);
      this.heldBack = [];
    }
    await this.storeAnswer(this.answer, { container: this.container }, true);
    return 'stop';
  }

  /** The requests ran out or a stop reason was not understood: what there is is stored, marked when cut off. */
  private async finish(): Promise<void> {
    const blocks = [...this.answer, ...this.heldBack];
    const wantedMore = this.lastStopReason === 'tool_use' || this.lastStopReason === 'max_tokens';
    if (blocks.length) await this.storeAnswer(blocks, wantedMore ? { truncated: true } : {}, false);
    if (wantedMore) this.state.error = TEXTS.incomplete;
    if (this.requests >= MAX_MODEL_REQUESTS)
      console.warn('[Workmate] Conversation loop hit max iterations, last stop reason:', {
        maxIterations: MAX_MODEL_REQUESTS,
        lastStopReason: this.lastStopReason,
      });
  }

  /** Outside a review, the text held back while the canvas changed joins the answer. */
  private releaseHeldBack(): void {
    if (this.review) return;
    this.answer.push(...this.heldBack);
    this.heldBack = [];
  }

  private clearStreamingText(): void {
    this.state.streamingContent = '';
    this.state.streamingThinking = '';
    this.state.streamingChunks = [];
  }

  private async storeAnswer(blocks: WorkmateBlock[], extra: { container?: string | null; truncated?: boolean }, normalEnd: boolean): Promise<void> {
    // The answer stays on screen until its stored message replaces it.
    this.state.streamingBlocks = [...blocks];
    const stored = withoutBusToolUses(blocks);
    const metadata: Record<string, unknown> = { blocks: stored };
    if (extra.container) metadata.container = extra.container;
    if (extra.truncated) metadata.truncated = true;
    try {
      const message = await this.deps.addMessage(this.chatId, 'assistant', joinTexts(stored), JSON.stringify(metadata));
      this.deps.appendIfActive(this.chatId, message);
    } catch (error) {
      console.error('[Workmate] Failed to save assistant message:', error);
      if (normalEnd) this.state.error = TEXTS.saveResponse;
    }
  }

  private async storeToolResults(results: ToolResultBlock[], what: string): Promise<void> {
    if (results.length === 0) return;
    try {
      const message = await this.deps.addMessage(this.chatId, 'user', '[Tool results]', JSON.stringify({ blocks: results, isToolResult: true }));
      this.deps.appendIfActive(this.chatId, message);
    } catch (error) {
      console.error(what, error);
    }
  }

  private async seedFresh(): Promise<void> {
    try {
      this.canvas.seedPlacementStacking(await this.canvas.requestCanvasSnapshot());
    } catch {
      // Stacking then starts from what it knew.
    }
  }

  private async focusCameraOnTools(calls: ToolUseBlock[]): Promise<void> {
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
        if (fresh === undefined) fresh = await this.canvas.requestCanvasSnapshot().catch(() => null);
        const el = fresh?.elements.find(
          (e) => e.id === target || e.plannerId === target || e.browserProperties?.instanceId === target || e.workbenchProperties?.workbenchId === target,
        );
        if (el && [el.x, el.y, el.width, el.height].every((v) => typeof v === 'number'))
          points.push({ x: el.x! + el.width! / 2, y: el.y! + el.height! / 2 });
      }
    }
    if (points.length === 0) return;
    this.cameraFocused = true;
    const mean = (k: 'x' | 'y') => points.reduce((s, p) => s + p[k], 0) / points.length;
    this.canvas.postViewportCommand({ x: mean('x'), y: mean('y'), zoomCeiling: 0.5, targetZoom: 0.44 });
    await sleep(this.deps.clock, CAMERA_WAIT_MS);
  }

  /** After a successful change: the new snapshots, and the updated state appended to the result. */
  private async afterChange(result: ToolResultBlock): Promise<void> {
    this.canvasChanged = true;
    try {
      this.snapshot = await this.canvas.requestCanvasSnapshot();
      let shown = this.snapshot;
      if (this.review) {
        this.review.snapshot = await this.canvas.requestCanvasSnapshot({ mode: 'viewport', viewport: this.review.bounds });
        shown = this.review.snapshot;
      }
      if (typeof result.content === 'string') {
        const title = this.review ? '--- Updated Review Region ---' : '--- Updated Canvas State ---';
        result.content = `${result.content}\n\n${title}\n${this.canvas.formatCanvasSnapshot(shown)}`;
      }
    } catch (error) {
      console.warn('[Workmate] Post-mutation snapshot failed:', error);
    }
  }

  private async runTool(call: ToolUseBlock): Promise<ToolResultBlock> {
    const state = this.state;
    if (!state.activeTools.includes(call.name)) state.activeTools = [...state.activeTools, call.name];
    try {
      return await this.canvas.executeWorkmateTool(call, this.review, this.deps.getActiveCanvas);
    } catch (error) {
      return failed(call, `Tool error: ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      state.activeTools = state.activeTools.filter((n) => n !== call.name);
    }
  }

  /** A Codex tool call, asked about alone when its mode requires. */
  private async executeToolWithApproval(call: ToolUseBlock): Promise<ToolResultBlock> {
    const { signal, review } = this;
    if (signal.aborted) return failed(call, CANCELLED);
    const mode = this.state.mode;
    if (mode === 'chat' && !isReadOnlyTool(call.name)) return failed(call, CHAT_MODE_REFUSAL);
    if (review && review.adjustmentBudget - review.adjustmentsUsed <= 0) return failed(call, budgetExceededText(0));
    if (!isAutoApproved(mode, call.name)) {
      const decision = await requestToolApproval(this.state, [call], signal);
      if (signal.aborted) return failed(call, CANCELLED);
      const rejected = decision.rejected.find((r) => r.block.id === call.id);
      if (rejected) return failed(call, rejectedText(rejected.reason));
      if (!decision.approved.some((b) => b.id === call.id)) return failed(call, NOT_APPROVED);
    }
    const result = await this.runTool(call);
    if (!result.is_error && isMutatingTool(call.name)) {
      await this.afterChange(result);
      if (this.review) this.review.adjustmentsUsed += 1;
    }
    return result;
  }

  private async onCodexToolCall(call: ToolUseBlock): Promise<ToolResultBlock> {
    if (!this.review && !this.cameraFocused) await this.focusCameraOnTools([call]);
    if (this.stackDisturbedInRequest && ADD_TOOLS.has(call.name)) await this.seedFresh();
    if (STACK_DISTURBING.has(call.name)) this.stackDisturbedInRequest = true;
    const result = await this.executeToolWithApproval(call);
    if (!isCanvasBusTool(call.name)) await this.storeToolResults([result], '[Workmate] Failed to save Codex tool result:');
    return result;
  }

  /** The tool calls of one response, asked about together; false when the answer was stopped meanwhile. */
  private async runToolBatch(completion: StreamCompletion): Promise<boolean> {
    const calls = completion.blocks.filter((b): b is ToolUseBlock => b.type === 'tool_use');
    if (calls.length === 0) return false;
    const { signal, review, canvas } = this;
    this.releaseHeldBack();
    this.answer.push(...completion.blocks);
    // The batch's text stays on screen through the approval and the tools, and is kept by a stop.
    this.state.streamingBlocks = [...this.answer];
    canvas.resetPlacementStacking();
    if (this.snapshot) canvas.seedPlacementStacking(this.snapshot);
    if (!review && !this.cameraFocused) await this.focusCameraOnTools(calls);

    const results: ToolResultBlock[] = [];
    let runnable = calls;
    if (review) {
      const remaining = Math.max(0, review.adjustmentBudget - review.adjustmentsUsed);
      runnable = calls.slice(0, remaining);
      for (const call of calls.slice(remaining)) results.push(failed(call, budgetExceededText(remaining)));
    }
    const mode = this.state.mode;
    const needsApproval = runnable.filter((c) => !isAutoApproved(mode, c.name) && !(mode === 'chat' && !isReadOnlyTool(c.name)));
    const approved = new Set(runnable.filter((c) => isAutoApproved(mode, c.name)).map((c) => c.id));
    const rejected = new Map<string, string>();
    if (needsApproval.length) {
      const decision = await requestToolApproval(this.state, needsApproval, signal);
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
        if (disturbed && ADD_TOOLS.has(call.name)) await this.seedFresh();
        result = await this.runTool(call);
        if (STACK_DISTURBING.has(call.name)) disturbed = true;
        if (!result.is_error && isMutatingTool(call.name)) {
          changed = true;
          if (review) review.adjustmentsUsed += 1;
        }
      }
      results.push(result);
    }
    if (changed && results.length) await this.afterChange(results[results.length - 1]);
    this.conversation.push({ role: 'assistant', content: completion.blocks }, { role: 'user', content: results });
    await this.storeToolResults(
      results.filter((r) => !isCanvasBusTool(calls.find((c) => c.id === r.tool_use_id)?.name ?? '')),
      '[Workmate] Failed to save tool results:',
    );
    return true;
  }
}
