// The canvas's mount of the view, through the real bridge against a simulated host.
import { afterEach, beforeEach, expect, it } from 'vitest';
import { workbenchViewHost } from '$lib/canvas/resourceHooks';
import { FakeHost, HostError } from '../../../tests/fakeHost';
import './workbenchViewHost';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost()
    .handle('get_workbench', () => {
      throw new HostError('Query returned no rows');
    })
    .handle('get_workbench_codex_account_status', () => null);
});
afterEach(() => host.dispose());
const hostRequests = (cmd: string) => host.requests.filter((r) => r.cmd === cmd).length;

it('mounts into the element, reports the end of loading and empties the root when destroyed', async () => {
  const element = document.createElement('div');
  element.dataset.structureId = 'w1';
  element.innerHTML = '<div class="structure-workbench"><div class="workbench-resource-root"><p>stored</p></div></div>';
  document.body.append(element);
  const loaded = new Promise((resolve) => element.addEventListener('loadcomplete', resolve));
  const destroy = workbenchViewHost()!.mount(element, undefined, {} as never);
  await loaded;
  const root = element.querySelector('.workbench-resource-root')!;
  expect(root.querySelector('.workbench-panel')).not.toBeNull();
  expect(root.textContent).toContain('Query returned no rows');
  expect(host.requests.find((r) => r.cmd === 'get_workbench')?.args).toEqual({ id: 'w1' });
  destroy();
  expect(root.innerHTML).toBe('');
  element.remove();
});

it('parks a mounted panel while the markup is replaced and puts the same panel into the restored element', async () => {
  const make = () => {
    const element = document.createElement('div');
    element.dataset.structureId = 'w1';
    element.innerHTML = '<div class="structure-workbench"><div class="workbench-resource-root"></div></div>';
    document.body.append(element);
    return element;
  };
  const first = make();
  const loaded = new Promise((resolve) => first.addEventListener('loadcomplete', resolve));
  const views = workbenchViewHost()!;
  views.mount(first, undefined, {} as never);
  await loaded;
  const panel = first.querySelector('.workbench-panel')!;
  const draft = panel.querySelector<HTMLTextAreaElement>('.draft')!;
  draft.value = 'half a thought';
  expect(views.park!(first)).toBe(true);
  first.remove();
  const restored = make();
  const destroy = views.mount(restored, undefined, {} as never);
  views.dropParked!();
  expect(restored.querySelector('.workbench-panel')).toBe(panel);
  expect(restored.querySelector<HTMLTextAreaElement>('.draft')!.value).toBe('half a thought');
  expect(restored.querySelector('[data-own-keys]')).not.toBeNull();
  expect(hostRequests('get_workbench')).toBe(1);
  destroy();
  expect(restored.querySelector('.workbench-resource-root')!.innerHTML).toBe('');
  restored.remove();
});
