// The editor's save against a simulated host: queued files are stored before the content is handed on,
// a failed save never attaches a file twice, and files queued in an editor go with it.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../../tests/fakeHost';
import type { Idea } from '$lib/api/types';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

const host = new FakeHost();
const { default: IdeaEditor } = await import('./IdeaEditor.svelte');

const idea: Idea = {
  id: 'idea-1',
  content: JSON.stringify({ text: 'one\ntwo', strokes: [], remoteImagesTrusted: false }),
  group_id: null,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
};

/** Picks files into the open editor's queue through its attach button. */
async function queue(...names: string[]): Promise<void> {
  const input = document.querySelector<HTMLInputElement>('.editor-overlay input[type=file]')!;
  Object.defineProperty(input, 'files', { configurable: true, value: names.map((name) => new File(['data'], name, { type: 'text/plain' })) });
  await fireEvent.change(input);
}

const chipNames = () => [...document.querySelectorAll('.chip .name')].map((chip) => chip.textContent);

const uploadedNames = () => host.requests.filter((r) => r.cmd === 'add_attachment').map((r) => (r.args as { filename: string }).filename);

beforeEach(() => {
  host.requests.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

type SaveDetail = { id: string; content: string };

async function openForEditing(onSave: (detail: SaveDetail) => Promise<unknown>, shown: Idea = idea) {
  const view = render(IdeaEditor, { props: { idea: shown, onSave } });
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
  await queue('a.txt', 'b.txt');
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));

  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
  expect(JSON.parse(onSave.mock.calls[0][0].content)).toEqual({ text: '<div>one</div><div>two</div>', strokes: [] });
  await waitFor(() => expect(screen.getAllByRole('button', { name: /^Open / }).map((b) => b.title)).toEqual(['a.txt', 'b.txt']));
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
  await queue('a.txt', 'b.txt');

  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to save idea:', expect.anything()));
  expect(onSave).not.toHaveBeenCalled();
  expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
  expect(chipNames()).toEqual(['b.txt']);

  failing = false;
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
  expect(uploadedNames()).toEqual(['a.txt', 'b.txt', 'b.txt']);
});

it('when storing the content fails after every upload, the retry attaches no file again', async () => {
  host.handle('add_attachment', (r) => {
    const { filename } = r.args as { filename: string };
    return { id: `a-${filename}`, file_path: `/data/${filename}`, file_type: 'file', created_at: '' };
  });
  const onSave = vi
    .fn((_detail: SaveDetail) => Promise.resolve())
    .mockRejectedValueOnce(new Error('updateIdea failed: database is locked'));
  await openForEditing(onSave);
  await queue('a.txt', 'b.txt');

  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to save idea:', expect.anything()));
  expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
  expect(chipNames()).toEqual([]);

  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(2));
  expect(uploadedNames()).toEqual(['a.txt', 'b.txt']);
  await waitFor(() => expect(screen.getAllByRole('button', { name: /^Open / }).map((b) => b.title)).toEqual(['a.txt', 'b.txt']));
});

it('files queued in an editor closed without saving are not attached to the next note saved', async () => {
  host.handle('add_attachment', () => ({ id: 'a', file_path: '/data/a', file_type: 'file', created_at: '' }));
  const first = await openForEditing(() => Promise.resolve());
  await queue('left-behind.txt');
  expect(chipNames()).toEqual(['left-behind.txt']);
  first.unmount();

  const onSave = vi.fn((_detail: SaveDetail) => Promise.resolve());
  await openForEditing(onSave, { ...idea, id: 'idea-2' });
  expect(chipNames()).toEqual([]);
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
  expect(uploadedNames()).toEqual([]);
});

it('stays in edit mode when storing the content fails', async () => {
  const onSave = vi.fn((_detail: SaveDetail) => Promise.reject(new Error('updateIdea failed: database is locked')));
  await openForEditing(onSave);
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(onSave).toHaveBeenCalled());
  await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to save idea:', expect.anything()));
  expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
});

it('saves on Enter, but not on the Enter that picks an input method candidate', async () => {
  const onSave = vi.fn((_detail: SaveDetail) => Promise.resolve());
  await openForEditing(onSave);
  const text = document.querySelector<HTMLElement>('.editor-text')!;
  await fireEvent.keyDown(text, { key: 'Enter', isComposing: true });
  await fireEvent.keyDown(text, { key: 'Enter', keyCode: 229 });
  expect(onSave).not.toHaveBeenCalled();
  await fireEvent.keyDown(text, { key: 'Enter' });
  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
});

it('shows an imported note without its remote pictures until it is saved here', async () => {
  const imported: Idea = { ...idea, content: JSON.stringify({ text: '<img src="https://x.example/p.png">', strokes: [], remoteImagesTrusted: false }) };
  render(IdeaEditor, { props: { idea: imported, onSave: async () => {} } });
  await waitFor(() => expect(screen.getByRole('img', { name: 'Remote image blocked' })).toBeTruthy());
  expect(document.querySelector('img[src^="https:"]')).toBeNull();
});
