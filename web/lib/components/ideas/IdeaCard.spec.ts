// The card's in-place changes of a canvas card leave only as "save" events with the whole content.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { expect, it, vi } from 'vitest';
import type { Idea } from '$lib/api/types';
import IdeaCard from './IdeaCard.svelte';

const canvas = (fields: Record<string, unknown> = {}): Idea => ({
  id: 'c1',
  content: JSON.stringify({ text: '<div></div>', isSpace: true, spaceName: '', extra: 7, ...fields }),
  group_id: null,
  created_at: '2020-01-05T12:00:00Z',
  updated_at: '2020-01-05T12:00:00Z',
  attachments: [],
});

function setup(idea: Idea, props: Record<string, unknown> = {}) {
  const onSave = vi.fn();
  const onSetCover = vi.fn();
  const view = render(IdeaCard, { props: { idea, onSave, onSetCover, ...props } });
  const saved = () => onSave.mock.calls.map(([detail]) => JSON.parse(detail.content));
  return { ...view, onSave, onSetCover, saved };
}

async function rename(typed: string) {
  await fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
  await tick();
  const name = document.querySelector<HTMLElement>('.rename-input')!;
  name.textContent = typed;
  await fireEvent.input(name);
  await fireEvent.blur(name);
  return name;
}

it('shows an unnamed canvas as Canvas with its year, and stores a blank rename as Canvas', async () => {
  const { saved } = setup(canvas());
  expect(document.querySelector('.space-title')?.textContent).toBe('Canvas');
  expect(document.querySelector('.timestamp')?.textContent).toBe('Jan 5, 2020');
  await fireEvent.click(screen.getByRole('button', { name: 'Edit card' }));
  await rename('   ');
  expect(saved().at(-1)).toMatchObject({ spaceName: 'Canvas', extra: 7, isSpace: true });
});

it('cuts a long name to 40 characters', async () => {
  const { saved } = setup(canvas());
  await fireEvent.click(screen.getByRole('button', { name: 'Edit card' }));
  await rename('x'.repeat(50));
  expect(saved().at(-1).spaceName).toBe('x'.repeat(40));
});

it('leaves at once without changes, asks after one, and No restores the content as it was', async () => {
  const idea = canvas({ spaceName: 'Plan' });
  const { onSave, saved } = setup(idea);
  await fireEvent.click(screen.getByRole('button', { name: 'Edit card' }));
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(document.querySelector('.idea-card.edit-mode')).toBeNull();

  await fireEvent.click(screen.getByRole('button', { name: 'Edit card' }));
  await fireEvent.click(screen.getByRole('button', { name: '×' }));
  expect(saved().at(-1).showDivider).toBe(false);
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.getByText('Save?')).toBeTruthy();
  await fireEvent.click(screen.getByRole('button', { name: 'No' }));
  expect(onSave.mock.calls.at(-1)![0].content).toBe(idea.content);
  expect(document.querySelector('.idea-card.edit-mode')).toBeNull();
});

it('takes only pictures as covers', async () => {
  const { onSetCover } = setup(canvas());
  await fireEvent.click(screen.getByRole('button', { name: 'Edit card' }));
  const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
  Object.defineProperty(input, 'files', { value: [new File(['x'], 'notes.txt', { type: 'text/plain' })], configurable: true });
  await fireEvent.change(input);
  expect(onSetCover).not.toHaveBeenCalled();
  Object.defineProperty(input, 'files', { value: [new File(['x'], 'cover.png', { type: 'image/png' })], configurable: true });
  await fireEvent.change(input);
  expect(onSetCover).toHaveBeenCalledWith({ id: 'c1', file: expect.objectContaining({ name: 'cover.png' }) });
});

it('shows neither Edit card nor Delete in selection mode', () => {
  setup(canvas(), { selectionMode: true });
  expect(screen.queryByRole('button', { name: 'Edit card' })).toBeNull();
  expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
});

it('renders only the head of a note of megabytes', () => {
  const long = 'word '.repeat(400_000);
  setup({ ...canvas(), content: JSON.stringify({ text: long, strokes: [] }) });
  const shown = document.querySelector('.note-text')?.textContent ?? '';
  expect(shown.length).toBeGreaterThan(1000);
  expect(shown.length).toBeLessThan(20_000);
});

it('shows a note from an imported file without its remote pictures, and an own note with them', () => {
  const note = (fields: Record<string, unknown>): Idea => ({
    ...canvas(),
    content: JSON.stringify({ text: 'see <img src="https://x.example/p.png"> and <img src="/local.png">', ...fields }),
  });
  const sources = () => [...document.querySelectorAll('.note-text img, img')].map((image) => image.getAttribute('src'));
  const imported = setup(note({ remoteImagesTrusted: false, importWarningAcknowledged: true }));
  expect(sources()).toEqual(['/local.png']);
  expect(screen.getByRole('img', { name: 'Remote image blocked' })).toBeTruthy();
  imported.unmount();
  setup(note({}));
  expect(new Set(sources())).toEqual(new Set(['https://x.example/p.png', '/local.png']));
});

it('edits a listed card from the whole record, so a change keeps what the card does not hold', async () => {
  const whole = canvas({ spaceName: 'Plan', text: '<div>the canvas document</div>' });
  const { attachments: _, ...listed } = { ...whole, content: JSON.stringify({ text: '', isSpace: true, spaceName: 'Plan' }) };
  const readWhole = vi.fn(async () => whole);
  const { saved } = setup(listed as Idea, { readWhole });
  await fireEvent.click(screen.getByRole('button', { name: 'Edit card' }));
  await vi.waitFor(() => expect(document.querySelector('.idea-card.edit-mode')).not.toBeNull());
  expect(readWhole).toHaveBeenCalledWith('c1');
  await rename('Roadmap');
  expect(saved().at(-1)).toEqual({ ...JSON.parse(whole.content), strokes: [], spaceName: 'Roadmap' });

  // Without a way to read the whole record a card does not enter edit mode.
  document.body.innerHTML = '';
  setup(listed as Idea);
  await fireEvent.click(screen.getByRole('button', { name: 'Edit card' }));
  await tick();
  expect(document.querySelector('.idea-card.edit-mode')).toBeNull();
});
