// The format toolbar and the link confirmation: what they show and call.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import { FakeHost } from '../../../tests/fakeHost';
import { brushPreviewSize, linkHost } from '$lib/canvas/chrome';

const host = new FakeHost();
const { default: FormatToolbar } = await import('./FormatToolbar.svelte');
const { default: LinkConfirmation } = await import('./LinkConfirmation.svelte');

const ops = () => ({
  decreaseFontSize: vi.fn(),
  increaseFontSize: vi.fn(),
  setFontColor: vi.fn(),
  toggleBold: vi.fn(),
  toggleItalic: vi.fn(),
  toggleUnderline: vi.fn(),
  toggleList: vi.fn(),
  toggleDrawingMode: vi.fn(),
  clearDrawing: vi.fn(),
  setActiveDrawingColor: vi.fn(),
});

it('disables decrease at 10, rounds the size, marks active styles and keeps the selection on press', async () => {
  const calls = ops();
  const { rerender } = render(FormatToolbar, { props: { currentFontSize: 10, boldActive: true, italicActive: false, underlineActive: false, showDrawing: false, ...calls } });
  const decrease = screen.getByTitle('Decrease font size') as HTMLButtonElement;
  expect(decrease.disabled).toBe(true);
  expect(screen.getByTitle('Bold (Ctrl+B)').classList.contains('active')).toBe(true);
  expect(screen.queryByTitle('Clear Drawing')).toBeNull();
  const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
  screen.getByTitle('Italic (Ctrl+I)').dispatchEvent(press);
  expect(press.defaultPrevented).toBe(true);
  await fireEvent.click(screen.getByTitle('List'));
  expect(calls.toggleList).toHaveBeenCalled();

  await rerender({ currentFontSize: 10.6, showDrawing: true });
  expect(screen.getByTitle('Font size').textContent).toBe('11');
  expect((screen.getByTitle('Decrease font size') as HTMLButtonElement).disabled).toBe(false);
  expect(screen.getByTitle('Clear Drawing')).toBeTruthy();
});

it('shows the brush size capped at 20 and toggles the eraser', async () => {
  render(FormatToolbar, { props: { currentFontSize: 14, boldActive: false, italicActive: false, underlineActive: false, showDrawing: true, activeBrushSize: 32, ...ops() } });
  expect((document.querySelector('.brush-slider') as HTMLInputElement).title).toBe('32px');
  expect((document.querySelector('.brush-size-preview') as HTMLElement).style.width).toBe('20px');
  const eraser = screen.getByTitle('Eraser');
  await fireEvent.click(eraser);
  expect(eraser.classList.contains('active')).toBe(true);
  expect(brushPreviewSize(8)).toBe(8);
});

it('confirms a link: the host name, or the text that is no address; trusting opens it after dismissing', async () => {
  expect([linkHost('https://example.com/a?b'), linkHost('not a url')]).toEqual(['example.com', 'not a url']);
  host.handle('plugin:shell|open', () => null);
  const onDismiss = vi.fn();
  render(LinkConfirmation, { props: { url: 'https://example.com/page', onDismiss } });
  expect(screen.getByText('Hey, this will take you outside of Elvora, you sure?')).toBeTruthy();
  expect(screen.getByText('example.com')).toBeTruthy();
  expect(document.querySelector('.blocked-nav-icon svg')).not.toBeNull();
  await fireEvent.click(screen.getByText('I Trust this Link'));
  expect(onDismiss).toHaveBeenCalledTimes(1);
  expect(host.requests.at(-1)).toMatchObject({ cmd: 'plugin:shell|open', args: { path: 'https://example.com/page' } });
  await fireEvent.click(document.querySelector('.blocked-nav-card')!);
  expect(onDismiss).toHaveBeenCalledTimes(1);
  await fireEvent.click(document.querySelector('.blocked-nav-overlay')!);
  expect(onDismiss).toHaveBeenCalledTimes(2);
});

it('offers "I Trust this Link" only for web addresses, and a tile shows the whole address', async () => {
  const onDismiss = vi.fn();
  const { unmount } = render(LinkConfirmation, { props: { url: 'file:///home/user/secret.txt', showAddress: true, onDismiss } });
  expect(screen.getByText('file:///home/user/secret.txt')).toBeTruthy();
  expect(screen.queryByText('I Trust this Link')).toBeNull();
  await fireEvent.click(screen.getByText('Cancel'));
  expect(onDismiss).toHaveBeenCalledTimes(1);
  unmount();
  render(LinkConfirmation, { props: { url: 'http://a.test/x?y=1', showAddress: true, onDismiss } });
  expect(screen.getByText('http://a.test/x?y=1')).toBeTruthy();
  expect(screen.getByText('I Trust this Link')).toBeTruthy();
});
