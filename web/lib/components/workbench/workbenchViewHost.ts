// Mounts the Workbench panel into a canvas element's "workbench-resource-root". The panel lives in a
// holder of its own that keeps its keys; a canvas undo parks the holder while the canvas's markup is
// replaced and puts it into the restored element, so the panel (its drafts, editors and history) stays.
import { mount, unmount } from 'svelte';
import './workbenchElement.css';
import { markOwnKeys } from '$lib/canvas/ownKeys';
import { registerWorkbenchViewHost, type WorkbenchViewHost } from '$lib/canvas/resourceHooks';
import { rememberPanelCanvas } from '$lib/workbench/panelCanvas';
import WorkbenchPanel from './WorkbenchPanel.svelte';

interface MountedPanel {
  holder: HTMLElement;
  destroy(): void;
}

const mounted = new Map<HTMLElement, MountedPanel>();
const parked = new Map<string, MountedPanel>();

function place(element: HTMLElement, root: HTMLElement, panel: MountedPanel): () => void {
  root.replaceChildren(panel.holder);
  mounted.set(element, panel);
  return () => {
    if (mounted.get(element) === panel) mounted.delete(element);
    panel.destroy();
    if (root.contains(panel.holder)) root.replaceChildren();
  };
}

export const workbenchViews: WorkbenchViewHost = {
  mount(element, record, canvas) {
    rememberPanelCanvas(element, canvas);
    const root = element.querySelector<HTMLElement>('.workbench-resource-root');
    const id = record?.id ?? element.dataset.structureId;
    if (!root || !id) return () => {};
    const kept = parked.get(id);
    if (kept) {
      parked.delete(id);
      return place(element, root, kept);
    }
    const holder = document.createElement('div');
    holder.className = 'workbench-panel-holder';
    root.replaceChildren(holder);
    const view = mount(WorkbenchPanel, { target: holder, props: { workbenchId: id, element } });
    const release = markOwnKeys(holder);
    return place(element, root, {
      holder,
      destroy: () => {
        release();
        void unmount(view);
      },
    });
  },

  park(element) {
    const panel = mounted.get(element);
    const id = element.dataset.structureId;
    if (!panel || !id) return false;
    mounted.delete(element);
    panel.holder.remove();
    parked.set(id, panel);
    return true;
  },

  dropParked() {
    for (const panel of parked.values()) panel.destroy();
    parked.clear();
  },
};

registerWorkbenchViewHost(workbenchViews);
