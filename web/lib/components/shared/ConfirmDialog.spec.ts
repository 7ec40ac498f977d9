import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import ConfirmDialog from './ConfirmDialog.svelte';

function setup(props: Record<string, unknown> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const onCheckboxChange = vi.fn();
  const view = render(ConfirmDialog, { props: { show: true, onConfirm, onCancel, onCheckboxChange, ...props } });
  return { ...view, onConfirm, onCancel, onCheckboxChange };
}

describe('ConfirmDialog', () => {
  it('renders nothing while hidden and the defaults when shown', async () => {
    const { rerender } = setup({ show: false });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await rerender({ show: true });
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe('Are you sure?');
    expect(screen.getByRole('button', { name: 'Delete' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(document.querySelector('.message')).toBeNull();
    expect(document.querySelector('.hint')).toBeNull();
  });

  it('shows message, hint and labels in order', () => {
    setup({ title: 'Remove?', message: 'Gone for good.', hint: 'Hold on', confirmLabel: 'Remove', cancelLabel: 'Keep' });
    const card = screen.getByRole('alertdialog');
    const texts = [...card.querySelectorAll('h3, p, button')].map((node) => node.textContent?.trim());
    expect(texts).toEqual(['Remove?', 'Gone for good.', 'Keep', 'Remove', 'Hold on']);
  });

  it.each([
    [{ title: 'Delete this group?' }, 'Delete all ideas in this group'],
    [{ title: 'Delete this group?', checkboxLabel: 'Also files' }, 'Also files'],
    [{ title: 'Delete this idea?', checkboxLabel: 'Also files' }, 'Also files'],
    [{ title: 'Delete this group? ' }, null],
  ])('with %j the checkbox reads %j', (props, label) => {
    setup(props);
    const box = screen.queryByRole('checkbox');
    expect(box ? box.closest('label')!.textContent!.trim() : null).toBe(label);
  });

  it('confirms with the box state and reports each change of the box', async () => {
    const { onConfirm, onCheckboxChange } = setup({ checkboxLabel: 'Also files' });
    await fireEvent.click(screen.getByRole('checkbox'));
    expect(onCheckboxChange).toHaveBeenLastCalledWith(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onConfirm).toHaveBeenCalledWith({ checkboxChecked: true });
  });

  it('starts the box from checkboxChecked every time it is shown', async () => {
    const { rerender, onConfirm } = setup({ checkboxLabel: 'x', checkboxChecked: true });
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
    await fireEvent.click(screen.getByRole('checkbox'));
    await rerender({ show: false });
    await rerender({ show: true });
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onConfirm).toHaveBeenLastCalledWith({ checkboxChecked: true });
  });

  it('cancels on the cancel button, the overlay and Escape, but not on a click in the card', async () => {
    const { onCancel } = setup();
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await fireEvent.click(document.querySelector('.overlay')!);
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(3);
    await fireEvent.click(screen.getByRole('alertdialog'));
    await fireEvent.click(screen.getByRole('heading'));
    expect(onCancel).toHaveBeenCalledTimes(3);
  });

  it('keeps keys pressed in the card from what holds it; Escape there cancels once', async () => {
    const outer = vi.fn();
    document.body.addEventListener('keydown', outer);
    const { onCancel } = setup();
    await fireEvent.keyDown(screen.getByRole('alertdialog'), { key: 'Escape' });
    await fireEvent.keyDown(screen.getByRole('button', { name: 'Cancel' }), { key: '-' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
    document.body.removeEventListener('keydown', outer);
  });

  it('holds the focus while shown and gives it back to what had it', async () => {
    const field = document.body.appendChild(document.createElement('input'));
    field.focus();
    const { rerender } = setup({ show: false });
    await rerender({ show: true });
    expect(document.activeElement).toBe(screen.getByRole('alertdialog'));
    await rerender({ show: false });
    await vi.waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(document.activeElement).toBe(field);
    field.remove();
  });

  it('covers the window from the body when held inside a zoomed element, and goes when hidden', async () => {
    const holder = document.body.appendChild(document.createElement('div'));
    holder.style.transform = 'scale(0.5)';
    const { rerender, unmount } = render(ConfirmDialog, { props: { show: true }, target: holder });
    expect(document.querySelector('.overlay')!.parentElement).toBe(document.body);
    expect(holder.querySelector('.overlay')).toBeNull();
    await rerender({ show: false });
    await vi.waitFor(() => expect(document.querySelector('.overlay')).toBeNull());
    unmount();
    holder.remove();
  });

  it('ignores Escape while hidden', async () => {
    const { onCancel, rerender } = setup({ show: false });
    await fireEvent.keyDown(window, { key: 'Escape' });
    await rerender({ show: true });
    await rerender({ show: false });
    await tick();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).not.toHaveBeenCalled();
  });
});
