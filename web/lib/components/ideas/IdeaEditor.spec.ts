// The editor's save against a simulated host: queued files are stored before the content is handed on,
// and a failed save never attaches a file twice.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../../tests/fakeHost';
import type { Idea } from '$lib/api/types';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

const host = new FakeHost();
const { default: IdeaEditor } = await import('./IdeaEditor.svelte');
const { attachments } = await import('$lib/stores/attachments.svelte');

const idea: Idea = {
  id: 'idea-1',
  content: JSON.stringify({ text: 'one\ntwo', strokes: [], remoteImagesTrusted: false }),
  group_id: null,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
};

function queue(...names: string[]): void {
  attachments.current = names.map((name, index) => ({
    id: `q${index}`,
    file: new File(['data'], name, { type: 'text/plain' }),
    name,
    size: 4,
    type: 'text/plain',
    previewURL: null,
    previewURLNeedsRevoke: false,
    status: 'done',
    progress: 100,
  }));
}

const uploadedNames = () => host.requests.filter((r) => r.cmd === 'add_attachment').map((r) => (r.args as { filename: string }).filename);

beforeEach(() => {
  host.requests.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => attachments.clear());

type SaveDetail = { id: string; content: string };

async function openForEditing(onSave: (detail: SaveDetail) => Promise<unknown>) {
  const view = render(IdeaEditor, { props: { idea, onSave } });
  await fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
  await waitFor(() => expect(document.querySelectorAll('.editor-line')).toHaveLength(2));
  return view;
}

it('stores the queued files first, then hands on the content, and shows the new attachments', async () => {
  host.handle('add_attachment', (r) => {
    const { filename } = r.args as { filename: string };
    return { id: `a-${filename}`, file_path: `/data/${filename}`, file_type: 'file', created_at: '' };
  });
  const onSave = vi.fn((_detail: SaveDetail) => {
    expect(uploadedNames()).toEqual(['a.txt', 'b.txt']);
    return Promise.resolve();
  });
  await openForEditing(onSave);
  queue('a.txt', 'b.txt');
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));

  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
  expect(JSON.parse(onSave.mock.calls[0][0].content)).toEqual({ text: '<div>one</div><div>two</div>', strokes: [] });
  await waitFor(() => expect(screen.getAllByRole('button', { name: /^Open / }).map((b) => b.title)).toEqual(['a.txt', 'b.txt']));
  expect(attachments.current).toEqual([]);
});

it('after a failed upload, a retry sends only the files not stored yet', async () => {
  let failing = true;
  host.handle('add_attachment', (r) => {
    const { filename } = r.args as { filename: string };
    if (failing && filename === 'b.txt') throw new HostError('File write error: No space left on device');
    return { id: `a-${filename}`, file_path: `/data/${filename}`, file_type: 'file', created_at: '' };
  });
  const onSave = vi.fn((_detail: SaveDetail) => Promise.resolve());
  await openForEditing(onSave);
  queue('a.txt', 'b.txt');

  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to save idea:', expect.anything()));
  expect(onSave).not.toHaveBeenCalled();
  expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
  expect(attachments.current.map((item) => item.name)).toEqual(['b.txt']);

  failing = false;
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
  expect(uploadedNames()).toEqual(['a.txt', 'b.txt', 'b.txt']);
});

it('stays in edit mode when storing the content fails', async () => {
  const onSave = vi.fn((_detail: SaveDetail) => Promise.reject(new Error('updateIdea failed: database is locked')));
  await openForEditing(onSave);
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(onSave).toHaveBeenCalled());
  await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to save idea:', expect.anything()));
  expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
});
