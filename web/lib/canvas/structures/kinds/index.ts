// Registers every structure, shape and connector kind with the canvas: its binder, its settings-panel
// section and its item hooks. The stylesheet of the kinds comes with it.
import './structures.css';
import KindSection from '$lib/components/canvas/KindSection.svelte';
import { registerKindBinder, registerStructureKind } from '../../kindHooks';
import { checklist } from './checklist';
import type { KindModule, PanelSpec } from './common';
import { connector } from './connector';
import { decisionTree } from './decisionTree';
import { fishbone } from './fishbone';
import { flowchart } from './flowchart';
import { gantt } from './gantt';
import { hierarchy } from './hierarchy';
import { kanban } from './kanban';
import { matrix } from './matrix';
import { mindmap } from './mindmap';
import { shapes } from './shapes';
import { storyboard } from './storyboard';
import { timeline } from './timeline';
import { venn } from './venn';

export const KIND_MODULES: KindModule[] = [
  checklist,
  timeline,
  storyboard,
  kanban,
  gantt,
  flowchart,
  matrix,
  mindmap,
  hierarchy,
  decisionTree,
  fishbone,
  venn,
  shapes,
  connector,
];

const panels = new Map<string, PanelSpec>();

/** The panel controls of a panel kind, when it has any. */
export const panelSpec = (panelKind: string) => panels.get(panelKind);

let registered = false;

export function registerStructureKinds(): void {
  if (registered) return;
  registered = true;
  for (const module of KIND_MODULES) {
    if (module.bind) for (const type of module.types) registerKindBinder(type, module.bind);
    if (module.panel) panels.set(module.panelKind, module.panel);
    registerStructureKind(module.panelKind, {
      panelSection: module.panel ? KindSection : undefined,
      relayout: module.relayout,
      deleteItem: module.deleteItem,
      afterEdit: module.afterEdit,
      onKeyUp: module.onKeyUp,
    });
  }
}
