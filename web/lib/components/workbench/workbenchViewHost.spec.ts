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
