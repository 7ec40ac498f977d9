// The explorer of a mounted panel on a folder of a thousand files, through the real bridge against a
// simulated host.
import { afterEach, beforeEach, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { defaultUiState } from '$lib/workbench/records';
import { FakeHost } from '../../../tests/fakeHost';
import WorkbenchPanel from './WorkbenchPanel.svelte';

const FILES = 1000;
let host: FakeHost;
beforeEach(() => {
  const workbench = {
    id: 'w1',
    idea_id: 'i',
    title: 'repo',
    workspace: { provider: 'local-folder', locator: { path: '/home/u/repo' } },
    workspace_key: '/home/u/repo',
    ui_state: { ...defaultUiState(), sidebarView: 'explorer' },
    created_at: 't',
    updated_at: 't',
    missing: false,
  };
  const names = Array.from({ length: FILES }, (_, i) => `file${String(i).padStart(4, '0')}.ts`);
  host = new FakeHost()
    .handle('get_workbench', () => workbench)
    .handle('workbench_list_files', () => names.map((name) => ({ name, path: name, nodeType: 'file', children: null })));
});
afterEach(() => host.dispose());

const rows = (root: Element) => [...root.querySelectorAll<HTMLElement>('.explorer .row')];

it('puts only the rows in view into the page, and the keys reach every row', async () => {
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(WorkbenchPanel, { target, props: { workbenchId: 'w1' } });
  await new Promise((resolve) => target.addEventListener('loadcomplete', resolve));
  await new Promise((resolve) => setTimeout(resolve, 50));
  flushSync();
  expect(rows(target).length).toBeGreaterThan(10);
  expect(rows(target).length).toBeLessThan(100);
  const first = rows(target)[0];
  expect([first.dataset.path, first.tabIndex]).toEqual(['file0000.ts', 0]);
  expect(target.querySelector('.explorer [role="treeitem"]')?.getAttribute('aria-setsize')).toBe(String(FILES));

  first.focus();
  first.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
  await tick();
  await tick();
  expect((document.activeElement as HTMLElement).dataset.path).toBe('file0999.ts');
  document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
  await tick();
  await tick();
  expect((document.activeElement as HTMLElement).dataset.path).toBe('file0998.ts');
  expect(rows(target).length).toBeLessThan(100);
  await unmount(view);
  target.remove();
});
