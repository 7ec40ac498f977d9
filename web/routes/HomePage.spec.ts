// The home page against a simulated host: what it shows, and how deletion asks.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../tests/fakeHost';
import type { Idea } from '$lib/api/types';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

const host = new FakeHost();
const { default: HomePage } = await import('./HomePage.svelte');
const { ideas } = await import('$lib/stores/ideas.svelte');
const { groups } = await import('$lib/stores/groups.svelte');

const note = (id: string, text: string, group_id: string | null = null): Idea => ({
  id,
  content: JSON.stringify({ text }),
  group_id,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
});
const pendingImport: Idea = { ...note('imp', ''), content: JSON.stringify({ text: '', isSpace: true, spaceName: 'Imported', remoteImagesTrusted: false }) };
const pendingNote: Idea = { ...note('impn', ''), content: JSON.stringify({ text: 'imported ![p](https://x.example/p.png)', remoteImagesTrusted: false }) };
const argsOf = (cmd: string) => host.requests.filter((r) => r.cmd === cmd).map((r) => r.args);
const cardTexts = () => [...document.querySelectorAll('.idea-card-shell .note-text')].map((e) => e.textContent?.trim());

beforeEach(() => {
  host.requests.length = 0;
  localStorage.clear();
  host.handle('get_capture_shortcut', () => ({ shortcut: 'Ctrl+Alt+K', registered: true, error: null }));
  host.handle('set_capture_group_context', () => null);
  host.handle('show_capture_window', () => null);
  host.handle('delete_idea', () => null);
  host.handle('take_pending_vsq_path', () => null);
  ideas.current = [];
  groups.current = [];
});

afterEach(() => vi.useRealTimers());

it('shows the capture shortcut while there is nothing, and the tabs once a group exists', async () => {
  render(HomePage);
  await waitFor(() => expect([...document.querySelectorAll('.empty-state kbd')].map((k) => k.textContent)).toEqual(['Ctrl', 'Alt', 'K']));
  expect(screen.getByText('No ideas yet')).toBeTruthy();
  groups.current = [{ id: 'g1', name: 'Work', order_index: 0 }];
  await waitFor(() => expect(screen.getByText('No ideas in this group yet')).toBeTruthy());
  expect(screen.getByRole('tab', { name: /Work/ })).toBeTruthy();
});

it('keeps pending imports out of sight and out of the counts, and opens capture for the selected tab', async () => {
  ideas.current = [note('a', 'plain'), pendingImport, pendingNote, note('b', 'filed', 'g1')];
  groups.current = [{ id: 'g1', name: 'Work', order_index: 0 }];
  render(HomePage);
  await waitFor(() => expect(cardTexts()).toEqual(['plain']));
  expect(screen.getByText('2 ideas')).toBeTruthy();
  expect([...document.querySelectorAll('.tab .badge')].map((b) => b.textContent)).toEqual(['1', '1']);
  await waitFor(() => expect(argsOf('set_capture_group_context')).toEqual([{ groupId: null }]));

  await fireEvent.click(screen.getByRole('tab', { name: /Work/ }));
  await waitFor(() => expect(cardTexts()).toEqual(['filed']));
  await waitFor(() => expect(argsOf('set_capture_group_context')).toEqual([{ groupId: null }, { groupId: 'g1' }]));
  await fireEvent.click(screen.getByTitle('Open Capture'));
  expect(argsOf('show_capture_window')).toEqual([{ groupId: 'g1' }]);
});

it('asks before deleting an idea until told not to, also on the next start', async () => {
  ideas.current = [note('a', 'first'), note('b', 'second')];
  const view = render(HomePage);
  await waitFor(() => expect(cardTexts()).toHaveLength(2));

  await fireEvent.click(screen.getAllByRole('button', { name: 'Delete' })[0]);
  await waitFor(() => expect(screen.getByText('Delete this idea?')).toBeTruthy());
  await fireEvent.click(screen.getByLabelText("Don't show this confirmation again"));
  await fireEvent.click(document.querySelector('.actions .confirm')!);
  await waitFor(() => expect(cardTexts()).toEqual(['second']));
  expect(localStorage.getItem('elvora:home:skip-delete-idea-confirm')).toBe('true');

  view.unmount();
  render(HomePage);
  await waitFor(() => expect(cardTexts()).toEqual(['second']));
  await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(cardTexts()).toEqual([]));
  expect(screen.queryByText('Delete this idea?')).toBeNull();
  expect(argsOf('delete_idea')).toEqual([{ id: 'a' }, { id: 'b' }]);
});
