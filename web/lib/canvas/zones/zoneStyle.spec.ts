import { describe, expect, it } from 'vitest';
import { cellBorders, connectedZonePath, formFromZone, regionCells, updatedZone, zoneCells, zoneLook, stepLabelScale, labelSizeShown, newZoneForm } from './zoneStyle';

describe('zone look', () => {
  const zone = { id: 'z', blocks: ['1-1'], backgroundColor: '#ff0000', borderColor: '#00ff00', borderWidth: 4, borderStyle: 'dashed', opacity: 0.6 };
  it.each([
    ['visible', zone, false, false, { fill: '#ff0000', opacity: 0.6, borderWidth: 4 }],
    ['hidden', { ...zone, hidden: true }, false, false, { fill: 'transparent', opacity: 0, borderWidth: 0 }],
    ['hidden, managed', { ...zone, hidden: true }, true, false, { fill: 'rgba(255, 255, 255, 0.04)', opacity: 0.5, borderWidth: 1 }],
    ['selected, managed', zone, true, true, { fill: '#ff0000', opacity: 0.6, borderWidth: 2, borderColor: '#d0cdf4' }],
    ['transparent, managed', { ...zone, backgroundColor: 'transparent' }, true, false, { fill: 'rgba(255, 255, 255, 0.05)' }],
    ['style none', { ...zone, borderStyle: 'none' }, false, false, { borderWidth: 0 }],
    ['no border colour', { id: 'z', blocks: [] }, false, false, { fill: 'transparent', opacity: 1, borderWidth: 0 }],
  ])('%s', (_name, z, manage, selected, expected) => {
    expect(zoneLook(z, manage, selected)).toMatchObject(expected);
  });
  it('uses a crafted colour only when it is a CSS colour', () => {
    const crafted = { id: 'z', blocks: ['1-1'], backgroundColor: 'url(https://example.com/x.png)', borderColor: 'red;background:url(x)', textColor: 'var(--x)' };
    expect(zoneLook(crafted, false, false)).toMatchObject({ fill: 'transparent', borderColor: 'transparent', borderWidth: 0 });
    expect(formFromZone(crafted, false)).toMatchObject({ backgroundColor: 'transparent', borderColor: 'transparent', textColor: '#ffffff', borderWidth: 2 });
  });
});

describe('zone cells and paths', () => {
  it('insets cells by the grid width unless connected, with outlines on outer sides only', () => {
    const [a, b] = zoneCells(['1-1', '1-2'], false, 2);
    expect([a.x, a.y, a.size]).toEqual([852, 852, 848]);
    expect(a.sides).toEqual({ top: true, right: false, bottom: true, left: true });
    expect(b.sides.left).toBe(false);
    expect(zoneCells(['1-1'], true, 2)[0]).toMatchObject({ x: 850, y: 850, size: 850 });
    expect(cellBorders(a.sides, { borderWidth: 3, borderStyle: 'solid', borderColor: 'red' })).toContain('border-right: none');
  });
  it('draws a connected zone as one inset rectangle per block', () => {
    expect(connectedZonePath(['0-0', '0-1'], 4)).toBe('M4 4H850V846H4ZM850 4H1696V846H850Z');
  });
  it('insets region cells on left and top unless the neighbour belongs', () => {
    expect(regionCells([{ id: 'r', blocks: ['1-1', '1-2', '2-1'] }], 2).map((c) => [c.block, c.x, c.y, c.width, c.height])).toEqual([
      ['1-1', 852, 852, 848, 848],
      ['1-2', 1700, 852, 850, 848],
      ['2-1', 852, 1700, 848, 850],
    ]);
  });
});

describe('the zone form', () => {
  it('keeps id and blocks and writes name and label together', () => {
    const zone = { id: 'z', blocks: ['1-1'], name: 'old', label: 'old', description: 'd', hidden: true };
    const next = updatedZone(zone, { ...newZoneForm(), name: 'Plan' });
    expect(next).toMatchObject({ id: 'z', blocks: ['1-1'], name: 'Plan', label: 'Plan', hidden: true, borderWidth: 8 });
    expect('description' in next).toBe(false);
  });
  it('steps the label scale by sixteenths within 0.5..3', () => {
    expect(labelSizeShown(stepLabelScale(1, 1))).toBe(17);
    expect(stepLabelScale(0.5, -1)).toBe(0.5);
    expect(stepLabelScale(3, 1)).toBe(3);
  });
});
