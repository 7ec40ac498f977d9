import { describe, expect, it } from 'vitest';
import { applyStreamEvent, assistantFromMessage } from './messageStream';
import type { MessageStreamEvent } from './recordTypes';

const message = (content: string, metadata: Record<string, unknown> | null) => ({
  id: 'm1',
  chat_id: 'c1',
  role: 'assistant',
  content,
  metadata: metadata === null ? null : JSON.stringify(metadata),
  created_at: 't',
});

const event = (seq: number, eventType: string, payload: Record<string, unknown>, messageId = 'm1'): MessageStreamEvent => ({
  workbenchId: 'w',
  chatId: 'c1',
  messageId,
  eventType,
  seq,
  payload,
});

describe('the assistant message stream', () => {
  it('rebuilds text, thinking, steps, status and approvals from events in order', () => {
    const view = assistantFromMessage(message('', { runId: 'r', status: 'queued', summary: 'Starting Codex session...' }));
    const step = { type: 'step', itemId: 'i1', kind: 'commandExecution', label: 'Command', status: 'running', command: 'make' };
    const events = [
      event(1, 'status_updated', { status: 'running', summary: null, sessionId: 'thr' }),
      event(2, 'thinking_delta', { delta: '', started: true }),
      event(3, 'thinking_delta', { delta: 'Hmm' }),
      event(4, 'text_delta', { delta: 'Hel' }),
      event(5, 'text_delta', { delta: 'lo' }),
      event(6, 'step_started', { block: step }),
      event(7, 'step_updated', { block: { ...step, outputPreview: 'ok', truncated: true } }),
      event(8, 'status_updated', { status: 'running', summary: 'Still working.', stalled: true, stallSummary: 'No output' }),
      event(9, 'approval_queue_updated', {
        status: 'awaiting_approval',
        summary: 'Run make?',
        approvals: [{ approvalId: 'i1', summary: 'Run make?', command: 'make', cwd: '/w', reason: null }],
      }),
      event(10, 'text_delta', { delta: ' there' }),
    ];
    for (const e of events) expect(applyStreamEvent(view, e)).toBe(true);
    expect(view.content).toBe('Hello there');
    expect(view.blocks).toEqual([
      { type: 'thinking', thinking: 'Hmm' },
      { type: 'text', text: 'Hello' },
      { ...step, outputPreview: 'ok', truncated: true },
      { type: 'text', text: ' there' },
    ]);
    expect(view.activeTools).toEqual(['Running command']);
    expect(view.stalled).toBe(false);
    expect(view.status).toBe('awaiting_approval');
    expect(view.approvals.map((a) => a.command)).toEqual(['make']);

    applyStreamEvent(view, event(11, 'step_completed', { block: { ...step, status: 'completed' } }));
    applyStreamEvent(view, event(12, 'run_finished', { status: 'completed', summary: 'Done', sessionId: 'thr' }));
    expect(view).toMatchObject({ status: 'completed', summary: 'Done', approvals: [], activeTools: [] });
  });

  it('keeps the stall mark until the next status', () => {
    const view = assistantFromMessage(message('', { status: 'running' }));
    applyStreamEvent(view, event(1, 'status_updated', { status: 'running', summary: 'Still working.', stalled: true, stallSummary: 'Quiet' }));
    expect(view).toMatchObject({ stalled: true, stallSummary: 'Quiet' });
  });

  it('drops repeated, late, foreign and already stored events', () => {
    const stored = assistantFromMessage(
      message('Hello', { status: 'running', streamSeq: 5, blocks: [{ type: 'text', text: 'Hello' }] }),
    );
    const cases: [MessageStreamEvent, boolean][] = [
      [event(5, 'text_delta', { delta: 'Hello' }), false], // in the stored message already
      [event(3, 'text_delta', { delta: 'lo' }), false],
      [event(6, 'text_delta', { delta: '!' }), true],
      [event(6, 'text_delta', { delta: '!' }), false], // the same event twice
      [event(7, 'text_delta', { delta: '?' }, 'other'), false],
      [event(8, 'unknown_kind', {}), false],
    ];
    for (const [e, applied] of cases) expect(applyStreamEvent(stored, e)).toBe(applied);
    expect(stored.content).toBe('Hello!');
    expect(stored.blocks).toEqual([{ type: 'text', text: 'Hello!' }]);
  });

  it('reads broken metadata as none', () => {
    const view = assistantFromMessage({ ...message('x', null), metadata: '{not json' });
    expect(view).toMatchObject({ content: 'x', status: null, blocks: [], storedSeq: 0 });
  });
});
