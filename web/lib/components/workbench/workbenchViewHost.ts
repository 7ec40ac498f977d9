// Mounts the Workbench panel into a canvas element's "workbench-resource-root".
import { mount, unmount } from 'svelte';
import { registerWorkbenchViewHost, type WorkbenchViewHost } from '$lib/canvas/resourceHooks';
import { rememberPanelCanvas } from '$lib/workbench/panelCanvas';
import WorkbenchPanel from './WorkbenchPanel.svelte';

export const workbenchViews: WorkbenchViewHost = {
  mount(element, record, canvas) {
    rememberPanelCanvas(element, canvas);
    const root = element.querySelector<HTMLElement>('.workbench-resource-root');
    const id = record?.id ?? element.dataset.structureId;
    if (!root || !id) return () => {};
    root.replaceChildren();
    const view = mount(WorkbenchPanel, { target: root, props: { workbenchId: id, element } });
    return () => {
      void unmount(view);
      root.replaceChildren();
    };
  },
};

registerWorkbenchViewHost(workbenchViews);
