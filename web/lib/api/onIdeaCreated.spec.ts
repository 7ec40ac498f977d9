// Through the real bridge, against a simulated host.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../tests/fakeHost';
import type { Idea } from './types';
import { onIdeaCreated } from './commands';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost();
});

afterEach(() => {
  host.dispose();
});

const idea = (id: string): Idea => ({
  id,
  content: '{}',
  group_id: null,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
});

it('passes each payload to the callback until the returned function is called', async () => {
  const callback = vi.fn();
  const stop = await onIdeaCreated(callback);

  host.emit('idea_created', idea('first'));
  expect(callback).toHaveBeenCalledWith(idea('first'));

  stop();
  host.emit('idea_created', idea('second'));
  expect(callback).toHaveBeenCalledTimes(1);
  expect(host.commands()).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
});
