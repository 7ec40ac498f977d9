// Through the real bridge, against a simulated host.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../tests/fakeHost';
import { onWorkmateCodexEvent, onWorkmateCodexToolCall } from './commands';
import type { WorkmateCodexEvent, WorkmateCodexToolCall } from './types';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost();
});

afterEach(() => {
  host.dispose();
});

it('hands each Codex event and tool call over by its own event name', async () => {
  const events = vi.fn();
  const calls = vi.fn();
  const stopEvents = await onWorkmateCodexEvent(events);
  const stopCalls = await onWorkmateCodexToolCall(calls);

  const delta: WorkmateCodexEvent = { chatId: 'c', eventType: 'text_delta', seq: 3, payload: { delta: 'Hi' } };
  const call: WorkmateCodexToolCall = { chatId: 'c', requestId: '12', params: { tool: 'canvas_read', arguments: {} } };
  host.emit('workmate-codex-event', delta);
  host.emit('workmate-codex-tool-call', call);
  expect(events.mock.calls).toEqual([[delta]]);
  expect(calls.mock.calls).toEqual([[call]]);

  stopEvents();
  stopCalls();
  host.emit('workmate-codex-event', { ...delta, seq: 4 });
  expect(events).toHaveBeenCalledTimes(1);
});
