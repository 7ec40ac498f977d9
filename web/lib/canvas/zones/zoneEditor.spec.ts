// Zone editing against plain arrays: selection bar, connect, create with Connect, edit, hide, delete with
// and without the question.
import { beforeEach, expect, it, vi } from 'vitest';
import type { CanvasZone, ConnectedRegion } from '$lib/ideas/content';
import { SKIP_ZONE_DELETE_KEY, ZoneEditor } from './zoneEditor.svelte';

let zones: CanvasZone[];
let regions: ConnectedRegion[];
let snapshots: number;

function editor() {
  let n = 0;
  return new ZoneEditor({
    zones: () => zones,
    setZones: (next) => (zones = next),
    connectedRegions: () => regions,
    setConnectedRegions: (next) => (regions = next),
    takeSnapshot: () => (snapshots += 1),
    markChanged: () => {},
    toDocument: (x, y) => ({ x, y }),
    zonesVisible: () => true,
    freeView: () => false,
    closeMenus: () => {},
    insertText: vi.fn(),
    readClipboardText: async () => 'pasted',
    onLabelActivated: () => {},
    newId: () => `id${++n}`,
  });
}

beforeEach(() => {
  zones = [];
  regions = [];
  snapshots = 0;
  localStorage.clear();
});

it('creates a connected zone from the selected blocks and edits it back to unconnected', () => {
  const z = editor();
  z.selectedBlocks = ['10-10', '10-11'];
  z.showBar = true;
  expect(z.barText).toBe('2 blocks selected');
  z.openCreate();
  z.panel!.form.name = 'Plan';
  z.panel!.form.connect = true;
  z.submitPanel();
  expect(zones).toEqual([
    expect.objectContaining({ id: 'id1', blocks: ['10-10', '10-11'], name: 'Plan', label: 'Plan', borderWidth: 8, backgroundColor: 'transparent' }),
  ]);
  expect(regions).toEqual([{ id: 'id2', blocks: ['10-10', '10-11'] }]);
  expect([z.selectedBlocks, z.showBar, z.panel]).toEqual([[], false, null]);

  z.openEdit('id1');
  expect(z.panel!.form).toMatchObject({ name: 'Plan', connect: true });
  z.panel!.form.connect = false;
  z.submitPanel();
  expect(regions).toEqual([]);
  expect(snapshots).toBe(2);
});

it('connects once, and the menu hides and shows a zone', () => {
  const z = editor();
  z.selectedBlocks = ['1-1', '1-2'];
  z.connect();
  z.connect();
  expect(regions).toHaveLength(1);
  z.reconnect();
  expect(regions).toHaveLength(0);
  zones = [{ id: 'a', blocks: ['1-1'] }];
  const event = new MouseEvent('contextmenu', { clientX: 900, clientY: 900, cancelable: true });
  expect(z.onSecondaryPress(event)).toBe(true);
  expect(z.menu?.zoneId).toBe('a');
  z.toggleHidden('a');
  expect(zones[0].hidden).toBe(true);
  expect(z.menu).toBeNull();
});

it('asks before deleting, keeps "Don\'t show this confirmation again", then deletes at once', () => {
  zones = [{ id: 'a', blocks: ['1-1'] }, { id: 'b', blocks: ['2-2'] }];
  const z = editor();
  z.deleteZones(['a', 'nothing']);
  expect(z.question).toMatchObject({ title: 'Delete this zone?', message: 'Delete this zone from the canvas? This action can be undone.' });
  z.confirmDelete(true);
  expect(zones.map((zone) => zone.id)).toEqual(['b']);
  expect(localStorage.getItem(SKIP_ZONE_DELETE_KEY)).toBe('true');
  const next = editor();
  next.deleteZones(['b']);
  expect(next.question).toBeNull();
  expect(zones).toEqual([]);
});

it('asks for several selected zones in manage mode', () => {
  zones = [{ id: 'a', blocks: ['1-1'] }, { id: 'b', blocks: ['2-2'], hidden: true }];
  const z = editor();
  z.enterManage();
  z.toggleManaged('a');
  z.toggleManaged('b');
  expect([z.selectedHidden, z.selectedVisible]).toEqual([true, true]);
  z.setSelectedHidden(false);
  expect(zones.every((zone) => !zone.hidden)).toBe(true);
  z.deleteZones([...z.manageSelected]);
  expect(z.question).toMatchObject({ title: 'Delete selected zones?', message: 'Delete 2 selected zones from this canvas? This action can be undone.' });
  z.confirmDelete(false);
  expect([zones, z.manageSelected]).toEqual([[], []]);
});

it('renames a label only to a non-empty trimmed name', () => {
  zones = [{ id: 'a', blocks: ['1-1'], name: 'Old', label: 'Old' }];
  const z = editor();
  z.finishRename('a', '   ');
  z.finishRename('a', null);
  expect(zones[0].name).toBe('Old');
  z.finishRename('a', ' New ');
  expect(zones[0]).toMatchObject({ name: 'New', label: 'New' });
  expect(snapshots).toBe(1);
});

it('pastes the clipboard text after a snapshot', async () => {
  const z = editor();
  await z.paste();
  expect(snapshots).toBe(1);
});
