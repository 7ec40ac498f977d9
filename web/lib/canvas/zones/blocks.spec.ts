import { describe, expect, it } from 'vitest';
import { blockCentre, components, connectBlocks, isZoneConnected, labelFontSize, labelPlaces, reconnectBlocks, scaledLabel, withRegionFor, withoutRegionsOf, zoneAtBlock } from './blocks';

const ids = (prefix: string) => {
  let n = 0;
  return () => `${prefix}${++n}`;
};

describe('components and centres', () => {
  it('walks 4-connected groups in the order of their first block', () => {
    expect(components(['5-5', '9-9', '5-6', '6-6', '9-10'])).toEqual([['5-5', '5-6', '6-6'], ['9-9', '9-10']]);
    expect(components(['1-1', '2-2'])).toEqual([['1-1'], ['2-2']]);
  });
  it('takes the mean of the block centres', () => {
    expect(blockCentre(['5-5', '5-6'])).toEqual({ x: 5100, y: 4675 });
    expect(blockCentre(['nonsense'])).toBeNull();
  });
});

describe('connect and reconnect', () => {
  it('connects once and changes nothing the second time', () => {
    const regions = connectBlocks([], ['10-10', '10-11'], ids('r'))!;
    expect(regions).toEqual([{ id: 'r1', blocks: ['10-10', '10-11'] }]);
    expect(connectBlocks(regions, ['10-11', '10-10'], ids('x'))).toBeNull();
  });
  it.each([
    [[{ id: 'a', blocks: ['1-1', '1-2'] }], ['1-1'], []],
    [[{ id: 'a', blocks: ['1-1', '1-2', '1-3'] }], ['1-3'], [{ id: 'a', blocks: ['1-1', '1-2'] }]],
    [[{ id: 'a', blocks: ['1-1', '1-2'] }], ['7-7'], null],
    [[{ id: 'note', blocks: ['50-50'] }, { id: 'b', blocks: ['1-1', '1-2'] }], ['1-1', '1-2'], [{ id: 'note', blocks: ['50-50'] }]],
  ])('reconnect %j without %j gives %j', (regions, selected, expected) => {
    expect(reconnectBlocks(regions, selected)).toEqual(expected);
  });
  it('keeps one region per block set and drops it again', () => {
    const twice = [{ id: 'a', blocks: ['1-2', '1-1'] }, { id: 'b', blocks: ['1-1', '1-2', '1-1'] }, { id: 'c', blocks: ['3-3', '3-4'] }];
    expect(withRegionFor(twice, ['1-1', '1-2'], ids('n')).map((r) => r.id)).toEqual(['a', 'c']);
    expect(withRegionFor([], ['1-1', '1-2'], ids('n'))).toEqual([{ id: 'n1', blocks: ['1-1', '1-2'] }]);
    expect(withRegionFor([], ['1-1', '1-1'], ids('n'))).toEqual([]);
    expect(withoutRegionsOf(twice, ['1-1', '1-2']).map((r) => r.id)).toEqual(['c']);
  });
  it('calls a zone connected when one region holds all of its blocks', () => {
    const regions = [{ id: 'a', blocks: ['1-1', '1-2', '1-3'] }];
    expect(isZoneConnected({ id: 'z', blocks: ['1-1', '1-2'] }, regions)).toBe(true);
    expect(isZoneConnected({ id: 'z', blocks: ['1-1'] }, regions)).toBe(false);
    expect(isZoneConnected({ id: 'z', blocks: ['1-1', '2-1'] }, regions)).toBe(false);
  });
  it('finds the first zone at a block, hidden or not', () => {
    const zones = [{ id: 'h', blocks: ['1-1'], hidden: true }, { id: 'v', blocks: ['1-1'] }];
    expect(zoneAtBlock(zones, '1-1')?.id).toBe('h');
    expect(zoneAtBlock(zones, '1-1', true)?.id).toBe('v');
  });
});

describe('labels', () => {
  it('shows one label per component until the label has a place', () => {
    const zone = { id: 'z', blocks: ['5-5', '5-6', '9-9'] };
    expect(labelPlaces(zone).map((p) => [p.x, p.y, p.single])).toEqual([[5100, 4675, false], [8075, 8075, false]]);
    expect(labelPlaces({ ...zone, labelX: 100, labelY: 200 })).toEqual([{ x: 100, y: 200, fontSize: 96, single: true }]);
  });
  it.each([
    [1, 1, 36],
    [3, 3, 84],
    [4, 5, 96],
  ])('a %d by %d span gets %d pixels', (columns, rows, size) => {
    expect(labelFontSize(columns, rows)).toBe(size);
  });
  it.each([
    ['se', 50, 20, 1.5],
    ['e', -50, 0, 1],
    ['nw', -100, -20, 2],
    ['ne', 10, -60, 1.6],
    ['sw', 0, 40, 1.4],
    ['n', 0, 10, 1],
    ['se', 5000, 0, 5],
    ['w', 99, 0, 1],
  ])('handle %s moved (%d, %d) scales to %d', (handle, dx, dy, scale) => {
    expect(scaledLabel(1, handle as never, dx, dy, 80)).toBeCloseTo(scale);
  });
  it('never scales a label below 0.2', () => {
    expect(scaledLabel(0.1, 'e', 0, 0, 100)).toBe(0.2);
  });
});
