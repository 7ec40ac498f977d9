// The agent loop's scenarios through the store, with scripted model clients, a recording canvas, the
// chat commands over an in-memory table and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realClock } from './agentLoop';
import { createChatStore, initialState } from './chatStore';
import { parseMetadata, TRUNCATION_NOTE, type HistoryEntry } from './metadata';
import { fallbackSystemPrompt } from './systemPrompt';
import { memoryCommands, recordingCanvas, scriptedClients, text, use, type Script } from '../../tests/workmate/fakes';
import { reviewToolList } from './toolCatalogue';
import type { WorkmateMode } from './systemPrompt';

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

async function setUp(
  scripts: Script[],
  { mode = 'elvora' as WorkmateMode, model = 'claude-opus-4-7', responseMode = 'normal' as 'calm' | 'normal' | 'fast', codexSignedIn = true, db = memoryCommands() } = {},
) {
  const board = recordingCanvas();
  const model_ = scriptedClients(scripts);
  const analytics: unknown[] = [];
  const shown: { content: string[] } = { content: [] };
  // Records what the panel would have shown, however briefly.
  const state = new Proxy(initialState(null, { mode, model }), {
    set(target, key, value) {
      if (key === 'streamingContent' && value) shown.content.push(value);
      return Reflect.set(target, key, value);
    },
  });
  const store = createChatStore(state, {
    commands: db.commands,
    storage: null,
    loop: { clock: realClock, clients: model_.clients, canvas: board.canvas, responseMode: () => responseMode, codexSignedIn: async () => codexSignedIn },
    captureAnalytics: (name, props) => void analytics.push([name, props]),
  });
  await store.createChat('idea-1');
  await store.loadChats('idea-1');
  return { store, state, db, board, model: model_, analytics, shown };
}

const stored = (db: ReturnType<typeof memoryCommands>, role = 'assistant') =>
  db.messages.filter((m) => m.role === role).map((m) => ({ content: m.content, metadata: parseMetadata(m.metadata) }));
const lastResults = (conversation: HistoryEntry[]) => conversation[conversation.length - 1].content as { content: string; is_error?: boolean }[];

/** Runs a send to its end, answering approvals with `decide` as they come. */
async function send(ctx: Awaited<ReturnType<typeof setUp>>, message: string, decide?: (names: string[]) => { approve: string[]; reason?: string }) {
  const asked: string[][] = [];
  const done = ctx.store.sendMessage(message);
  let finished = false;
  void done.then(() => (finished = true));
  while (!finished) {
    await vi.advanceTimersByTimeAsync(100);
    const pending = ctx.state.toolApproval;
    if (pending && decide) {
      const names = pending.tools.map((t) => t.block.name);
      asked.push(names);
      const { approve, reason = '' } = decide(names);
      ctx.store.resolveToolApproval({
        approved: pending.tools.filter((t) => approve.includes(t.block.name)).map((t) => t.block),
        rejected: pending.tools.filter((t) => !approve.includes(t.block.name)).map((t) => ({ block: t.block, reason })),
      });
    }
  }
  await done;
  return asked;
}

describe('approvals by mode', () => {
  it.each([
    ['assist asks only for the change, and a rejection tells the model not to retry', 'assist', ['canvas_read', 'canvas_add_text'], [['canvas_add_text']], ['canvas_read'],
      ['{"ok":true,"tool":"canvas_read"}', 'Tool rejected by user. Do not retry this tool. Ask the user what they would prefer instead.']],
    ['assist runs every read-only tool without asking', 'assist', ['canvas_read', 'browser_read', 'workbench_read', 'workbench_read_run'], [], ['canvas_read', 'browser_read', 'workbench_read', 'workbench_read_run'], null],
    ['chat refuses changes without asking and asks for a page snapshot', 'chat', ['canvas_add_text', 'browser_snapshot'], [['browser_snapshot']], [],
      ['Chat mode can only inspect or read context. It cannot modify the canvas, control browsers, edit files, or run Workbench actions.',
       'Tool rejected by user. Do not retry this tool. Ask the user what they would prefer instead.']],
    ['elvora runs changes without asking but leaves a Workbench checkpoint to the user', 'elvora', ['canvas_add_text', 'workbench_approve_run'], [['workbench_approve_run']], ['canvas_add_text'], null],
  ] as const)('%s', async (_, mode, tools, asked, ran, results) => {
    const ctx = await setUp(
      [
        { blocks: [text('Working on it'), ...tools.map((name, i) => use(name, name === 'canvas_add_text' ? { row: 1, col: 1, text: 'x' } : {}, `c${i}`))], stopReason: 'tool_use' },
        { blocks: [text('Done')], stopReason: 'end_turn' },
        { blocks: [text('Polished')], stopReason: 'end_turn' },
      ],
      { mode },
    );
    expect(await send(ctx, 'Do it', () => ({ approve: [] }))).toEqual(asked);
    expect(ctx.board.executed.map((e) => e.name)).toEqual(ran);
    if (results) expect(lastResults(ctx.model.requests[1].conversation).map((r) => r.content.split('\n\n--- Updated')[0])).toEqual(results);
  });
});

describe('rate limits', () => {
  it('waits out four 429s with a countdown, then has six requests left', async () => {
    const toolForever: Script[] = Array.from({ length: 6 }, (_, i) => ({ blocks: [use('canvas_read', {}, `r${i}`)], stopReason: 'tool_use' }));
    const ctx = await setUp([...Array.from({ length: 4 }, () => ({ error: 'Rate limited. Please wait a moment and try again.', retryAfterSeconds: 3 })), ...toolForever, { blocks: [text('never')], stopReason: 'end_turn' }]);
    const countdowns: number[] = [];
    const done = ctx.store.sendMessage('Hi');
    for (let t = 0; t < 40; t++) {
      await vi.advanceTimersByTimeAsync(500);
      if (ctx.state.rateLimit && countdowns[countdowns.length - 1] !== ctx.state.rateLimit.countdown) countdowns.push(ctx.state.rateLimit.countdown);
    }
    await done;
    expect(countdowns).toEqual([3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1]);
    expect(ctx.model.requests).toHaveLength(10);
    expect(ctx.state.error).toBe('Response may be incomplete after reaching the internal continuation limit.');
    expect(stored(ctx.db)[0].metadata?.truncated).toBe(true);
  });

  it('fails with the rate limit, storing no answer, when every request is refused', async () => {
    const ctx = await setUp(Array.from({ length: 10 }, () => ({ error: 'Rate limited. Please wait a moment and try again.', retryAfterSeconds: 1 })));
    await send(ctx, 'Hi');
    expect(ctx.model.requests).toHaveLength(10);
    expect(ctx.state).toMatchObject({ error: 'Rate limited. Please wait a moment and try again.', rateLimit: null, isStreaming: false });
    expect(ctx.db.messages.map((m) => m.role)).toEqual(['user']);
  });

  it('bounds a long retry-after to 120 s, and a stop during the countdown ends the answer within a second', async () => {
    const ctx = await setUp([{ error: 'Rate limited. Please wait a moment and try again.', retryAfterSeconds: 86400 }]);
    const done = ctx.store.sendMessage('Hi');
    await vi.advanceTimersByTimeAsync(1500);
    expect(ctx.state.rateLimit).toMatchObject({ retryAfterSeconds: 120, countdown: 119 });
    ctx.store.cancelStream();
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(ctx.state).toMatchObject({ rateLimit: null, isStreaming: false });
    expect(ctx.model.requests).toHaveLength(1);
  });
});

describe('continuations and limits', () => {
  it('stores a model that keeps calling tools for 10 requests as truncated', async () => {
    const ctx = await setUp(Array.from({ length: 10 }, (_, i) => ({ blocks: [text(`step ${i}`), use('canvas_read', {}, `r${i}`)], stopReason: 'tool_use' })));
    await send(ctx, 'Go');
    expect(ctx.model.requests).toHaveLength(10);
    const [answer] = stored(ctx.db);
    expect(answer.metadata).toMatchObject({ truncated: true });
    expect(answer.metadata?.blocks?.map((b) => b.type)).toEqual(Array(10).fill('text'));
    expect(ctx.state.error).toBe('Response may be incomplete after reaching the internal continuation limit.');
  });

  it('continues after max_tokens with the note and stores both parts, then carries the container', async () => {
    const ctx = await setUp([
      // The limit cut a tool call short: it has no result, so it is not sent back.
      { blocks: [text('Part one'), use('canvas_read', {}, 'cut-1')], stopReason: 'max_tokens', container: 'cont-1' },
      { blocks: [text('Part two')], stopReason: 'end_turn' },
    ]);
    await send(ctx, 'Write a lot');
    const second = ctx.model.requests[1];
    expect(second.container).toBe('cont-1');
    expect(second.conversation.slice(-2)).toEqual([
      { role: 'assistant', content: [text('Part one')] },
      { role: 'user', content: '[Your previous response hit the output limit. Continue exactly from where you left off. Do not repeat any text already sent. This is still the same assistant turn.]' },
    ]);
    expect(stored(ctx.db)).toEqual([{ content: 'Part one\n\nPart two', metadata: { blocks: [text('Part one'), text('Part two')], container: 'cont-1' } }]);
  });

  it('ends on a stop reason it does not know, keeping earlier blocks unmarked', async () => {
    const ctx = await setUp([
      { blocks: [text('Before'), use('canvas_read')], stopReason: 'tool_use' },
      { blocks: [text('Refused')], stopReason: 'refusal' },
    ]);
    await send(ctx, 'Hi');
    expect(stored(ctx.db)).toEqual([{ content: 'Before', metadata: { blocks: [text('Before')] } }]);
    expect(ctx.state.error).toBeNull();
  });
});

describe('the review pass', () => {
  it('holds the main answer back, streams the review, and stores the review first', async () => {
    const ctx = await setUp([
      { text: ['Adding'], blocks: [text('Adding'), use('canvas_add_text', { row: 1, col: 1, text: 'Idea' })], stopReason: 'tool_use' },
      { text: ['Final words'], blocks: [text('Final words')], stopReason: 'end_turn' },
      { text: ['Polish'], blocks: [text('Polish'), use('canvas_move_element', { target_type: 'text', element_id: 'text-1', row: 1, col: 2 }, 'mv')], stopReason: 'tool_use' },
      { text: ['Polished'], blocks: [text('Polished')], stopReason: 'end_turn' },
    ]);
    await send(ctx, 'Add an idea');
    const seen = ctx.shown.content;
    const requests = ctx.model.requests;
    expect(requests.map((r) => r.tools === reviewToolList)).toEqual([false, false, true, true]);
    const reviewAsk = requests[2].conversation[requests[2].conversation.length - 1].content as string;
    expect(reviewAsk).toMatch(/^Local composition polish pass\.\n/);
    expect(reviewAsk).toContain('Touched elements from this turn:\ntext-1\n');
    expect(lastResults(requests[3].conversation)[0].content).toContain('--- Updated Review Region ---\n');
    expect(ctx.board.snapshotScopes.some((s) => s?.mode === 'viewport')).toBe(true);
    expect(ctx.board.executed.map((e) => [e.name, e.review])).toEqual([['canvas_add_text', false], ['canvas_move_element', true]]);
    expect(stored(ctx.db)[0].metadata?.blocks).toEqual([text('Adding'), text('Polish'), text('Polished'), text('Final words')]);
    expect(stored(ctx.db)[0].content).toBe('Adding\n\nPolish\n\nPolished\n\nFinal words');
    expect(seen.some((s) => s.includes('Final words'))).toBe(false);
    expect(seen.some((s) => s.includes('Polish'))).toBe(true);
    expect(ctx.board.viewport).toEqual([{ x: 1275, y: 1275, zoomCeiling: 0.5, targetZoom: 0.44 }]);
  });

  it('uses the fallback prompt without a snapshot and never runs a review pass', async () => {
    const ctx = await setUp([
      { blocks: [use('canvas_add_text', { row: 0, col: 0, text: 'x' })], stopReason: 'tool_use' },
      { blocks: [text('Done')], stopReason: 'end_turn' },
    ]);
    ctx.board.failSnapshots();
    await send(ctx, 'Add');
    expect(ctx.model.requests.map((r) => r.prompt)).toEqual([fallbackSystemPrompt(), fallbackSystemPrompt()]);
    expect(ctx.model.requests).toHaveLength(2);
    expect(stored(ctx.db)[0].metadata?.blocks).toEqual([text('Done')]);
  });
});

describe('stopping and steering', () => {
  /** A client that streams and then waits for the stop. */
  const streamsUntilStopped = (pieces: { text?: string; thinking?: string }[]): Script => async (_request, callbacks, signal) => {
    for (const p of pieces) {
      if (p.thinking) {
        callbacks.onBlockStart(0, 'thinking');
        callbacks.onThinkingDelta(p.thinking);
      }
      if (p.text) callbacks.onTextDelta(p.text);
    }
    await new Promise((resolve) => signal.addEventListener('abort', resolve));
  };

  it('stores a stopped answer as truncated and notes it on the next message', async () => {
    const ctx = await setUp([streamsUntilStopped([{ text: 'Half an ' }, { text: 'answer' }]), { blocks: [text('Continued')], stopReason: 'end_turn' }]);
    const done = ctx.store.sendMessage('Long please');
    await vi.advanceTimersByTimeAsync(10);
    ctx.store.cancelStream();
    await done;
    expect(stored(ctx.db)).toEqual([{ content: 'Half an answer', metadata: { blocks: [text('Half an answer')], truncated: true } }]);
    await send(ctx, 'Go on');
    expect(ctx.model.requests[1].conversation.slice(-1)).toEqual([{ role: 'user', content: `${TRUNCATION_NOTE}\nGo on` }]);
  });

  it('keeps the text of a batch on screen while its approval is up, and stores it on a stop', async () => {
    const ctx = await setUp([{ text: ['Let me add that.'], blocks: [text('Let me add that.'), use('canvas_add_text', { row: 1, col: 1, text: 'x' })], stopReason: 'tool_use' }], {
      mode: 'assist',
    });
    const done = ctx.store.sendMessage('Add a note');
    await vi.waitFor(() => expect(ctx.state.toolApproval).not.toBeNull());
    expect(ctx.state.streamingBlocks.filter((b) => b.type === 'text')).toEqual([text('Let me add that.')]);
    ctx.store.cancelStream();
    await done;
    expect(stored(ctx.db)).toEqual([{ content: 'Let me add that.', metadata: { blocks: [text('Let me add that.')], truncated: true } }]);
  });

  it('interrupts a Codex answer and stores its streamed thinking with an empty text', async () => {
    const ctx = await setUp([streamsUntilStopped([{ thinking: 'Considering' }])], { model: 'codex:gpt-5.5' });
    const done = ctx.store.sendMessage('Hi');
    await vi.advanceTimersByTimeAsync(10);
    ctx.store.cancelStream();
    await done;
    expect(ctx.db.calls).toContain(`interruptCodex:${ctx.state.activeChatId}`);
    expect(stored(ctx.db)).toEqual([{ content: '', metadata: { blocks: [{ type: 'thinking', thinking: 'Considering', signature: '' }], truncated: true } }]);
  });

  it('runs Codex tool calls through the same approvals, storing Workbench results at once', async () => {
    const codexTurn: Script = async (_r, callbacks) => {
      const cb = callbacks as import('./agentLoop').CodexTurnCallbacks;
      const results = await Promise.all([
        cb.onToolCall(use('canvas_read', {}, 'a')),
        cb.onToolCall(use('workbench_read', {}, 'b')),
        cb.onToolCall(use('canvas_add_text', { row: 2, col: 2, text: 'x' }, 'c')),
      ]);
      cb.onTextDelta(results.map((r) => (r.is_error ? 'no' : 'yes')).join(','));
      cb.onComplete({ blocks: [...[use('canvas_read', {}, 'a')], text('done')], stopReason: 'end_turn' });
    };
    const ctx = await setUp([codexTurn, { blocks: [text('Polished')], stopReason: 'end_turn' }], { mode: 'assist', model: 'codex:gpt-5.5' });
    const asked = await send(ctx, 'Look', () => ({ approve: [] }));
    expect(asked).toEqual([['canvas_add_text']]);
    expect(ctx.board.executed.map((e) => e.name)).toEqual(['canvas_read', 'workbench_read']);
    expect(ctx.db.messages.map((m) => m.content)).toEqual(['Look', '[Tool results]', 'done']);
    expect(ctx.shown.content).toContain('yes,yes,no');
  });

  it('asks Codex users to sign in first', async () => {
    const ctx = await setUp([], { model: 'codex:gpt-5.5', codexSignedIn: false });
    await send(ctx, 'Hi');
    expect(ctx.state.error).toBe('Sign in with ChatGPT to use Codex.');
    expect(ctx.model.requests).toEqual([]);
  });

  it('runs a steered message after the running answer, and drops it when its chat is no longer on screen', async () => {
    let release!: () => void;
    const slow: Script = async (_r, callbacks) => {
      await new Promise<void>((resolve) => (release = resolve));
      callbacks.onComplete({ blocks: [text('First')], stopReason: 'end_turn' });
    };
    const ctx = await setUp([slow, { blocks: [text('Second')], stopReason: 'end_turn' }, slow]);
    const first = ctx.store.sendMessage('One');
    await vi.advanceTimersByTimeAsync(10);
    const steered = ctx.store.steerMessage('Two');
    await vi.advanceTimersByTimeAsync(10);
    expect(ctx.model.requests).toHaveLength(1);
    release();
    await first;
    await steered;
    expect(ctx.db.messages.map((m) => m.content)).toEqual(['One', 'First', 'Two', 'Second']);

    const chatA = ctx.state.activeChatId!;
    const third = ctx.store.sendMessage('Three');
    await vi.advanceTimersByTimeAsync(10);
    const dropped = ctx.store.steerMessage('Four');
    await ctx.store.createChat('idea-1');
    expect(ctx.state.activeChatId).not.toBe(chatA);
    release();
    await third;
    await dropped;
    expect(ctx.db.messages.map((m) => m.content)).toEqual(['One', 'First', 'Two', 'Second', 'Three', 'First']);
  });
});

describe('the live answer', () => {
  it('shows the final text until the stored answer replaces it', async () => {
    const db = memoryCommands();
    const add = db.commands.addMessage;
    const liveAtStore: string[] = [];
    db.commands.addMessage = async (chatId, role, content, metadata) => {
      if (role === 'assistant') liveAtStore.push(ctx.state.streamingContent + ctx.state.streamingBlocks.map((b) => (b.type === 'text' ? b.text : '')).join(''));
      return add(chatId, role, content, metadata);
    };
    const ctx = await setUp([{ text: ['All set.'], blocks: [text('All set.')], stopReason: 'end_turn' }], { db });
    await send(ctx, 'Hi');
    expect(liveAtStore).toEqual(['All set.']);
  });
});

describe('calm pacing', () => {
  it('releases at most five characters every 80 ms and ends the request once they are shown', async () => {
    const ctx = await setUp([{ text: ['Hello there, world'], blocks: [text('Hello there, world')], stopReason: 'end_turn' }], { responseMode: 'calm' });
    const done = ctx.store.sendMessage('Hi');
    const chunks: string[][] = [];
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(80);
      chunks.push([...ctx.state.streamingChunks]);
    }
    await vi.advanceTimersByTimeAsync(300);
    await done;
    expect(ctx.shown.content.slice(0, 2)).toEqual(['Hello', 'Hello ther']);
    expect(chunks.slice(0, 3)).toEqual([['Hello'], ['Hello', ' ther'], ['Hello', ' ther', 'e, wo']]);
    expect(ctx.shown.content).toContain('Hello there, world');
    expect(stored(ctx.db)[0].content).toBe('Hello there, world');
    expect(ctx.analytics).toEqual([['ai_message_sent', { provider: 'anthropic', model: 'claude-opus-4-7', has_attachments: false, attachment_count: 0 }]]);
  });
});
