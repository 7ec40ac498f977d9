import { describe, expect, it } from 'vitest';
import { WorkbenchCache } from './workbenchCache';

describe('WorkbenchCache', () => {
  it('tells which mounted Workbenches the steps of an undo would take away', () => {
    const cache = new WorkbenchCache();
    for (const id of ['w1', 'w2']) {
      const element = document.createElement('div');
      element.dataset.structureId = id;
      cache.mountedViews.set(element, () => {});
    }
    const element = (id: string) => `<div class="inserted-structure workbench-structure" data-structure-id="${id}"></div>`;
    expect(cache.removedBy([element('w1') + element('w2')])).toEqual([]);
    // Gone at the last step, or only at a step on the way: its panel is destroyed either way.
    expect(cache.removedBy([element('w1') + element('w2'), element('w1')])).toEqual(['w2']);
    expect(cache.removedBy([element('w2'), element('w1') + element('w2')])).toEqual(['w1']);
    expect(cache.removedBy([])).toEqual([]);
  });
});
