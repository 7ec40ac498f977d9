// The button's menu hides and shows the button; the panel mounts after its delay and unmounts at once.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import { FakeHost } from '../../../tests/fakeHost';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

const host = new FakeHost();
host
  .handle('get_workmate_chats', () => [])
  .handle('create_workmate_chat', () => ({ id: 'c1', idea_id: 'i1', title: 'New Chat', created_at: '', updated_at: '', archived: false }))
  .handle('get_workmate_messages', () => [])
  .handle('get_workbench_codex_account_status', () => ({ signedIn: false, email: null, planType: null, requiresOpenaiAuth: true, loginInProgress: false, loginId: null, lastError: null }));
const { default: WorkmateCorner } = await import('./WorkmateCorner.svelte');

it('opens the panel, hides the button from its menu and brings it back from the panel\'s menu', async () => {
  let hidden = false;
  const view = render(WorkmateCorner, {
    props: {
      ideaId: 'i1',
      get hidden() {
        return hidden;
      },
      set hidden(value: boolean) {
        hidden = value;
      },
    },
  });
  const button = screen.getByTitle('Workmate');
  await fireEvent.pointerDown(button, { button: 0, clientY: 100 });
  await fireEvent.pointerUp(window);
  await waitFor(() => expect(view.container.querySelector('.workmate-panel')).not.toBeNull(), { timeout: 2000 });
  await waitFor(() => expect(view.container.querySelector('.panel-title')?.textContent).toBe('Workmate'));

  await fireEvent.contextMenu(button, { clientX: 10, clientY: 20 });
  await fireEvent.click(screen.getByText('Hide Workmate Button'));
  expect(hidden).toBe(true);
  await view.rerender({ ideaId: 'i1', hidden: true });
  expect(screen.queryByTitle('Workmate')).toBeNull();
  // The panel stays open; its own menu offers the button back.
  await fireEvent.contextMenu(view.container.querySelector('.workmate-panel')!, { clientX: 30, clientY: 40 });
  await fireEvent.click(screen.getByText('Show Workmate Button'));
  expect(hidden).toBe(false);

  await fireEvent.click(screen.getByTitle('Close'));
  expect(view.container.querySelector('.workmate-panel')).toBeNull();
});
