// How zones look: the form values and their defaults, the fill, opacity and outline of a zone in normal
// and manage mode, its block cells with borders on the outer sides only, the two vector paths of a
// connected zone, and the cells of connected regions. Colours from a stored canvas are used only when
// they are CSS colours.
import type { CanvasZone, ConnectedRegion } from '$lib/ideas/content';
import { BLOCK_SIZE } from '../zoom';
import { safeColor } from '../structures/colors';
import { blockKey, parseBlock, type Cell } from './blocks';

export type BorderStyle = 'solid' | 'dashed' | 'dotted' | 'none';
export const BORDER_STYLES: { value: BorderStyle; label: string }[] = [
  { value: 'solid', label: 'Solid' },
  { value: 'dashed', label: 'Dashed' },
  { value: 'dotted', label: 'Dotted' },
  { value: 'none', label: 'None' },
];

export interface ZoneForm {
  name: string;
  description: string;
  textColor: string;
  labelScale: number;
  backgroundColor: string;
  borderColor: string;
  borderWidth: number;
  borderStyle: BorderStyle;
  opacity: number;
  connect: boolean;
}

export const newZoneForm = (): ZoneForm => ({
  name: '',
  description: '',
  textColor: '#ffffff',
  labelScale: 1,
  backgroundColor: 'transparent',
  borderColor: 'transparent',
  borderWidth: 8,
  borderStyle: 'solid',
  opacity: 1,
  connect: false,
});

const number = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const borderStyle = (value: unknown): BorderStyle =>
  BORDER_STYLES.some((style) => style.value === value) ? (value as BorderStyle) : 'solid';

/** The form of an existing zone, with the defaults of a stored zone for what it lacks. */
export function formFromZone(zone: CanvasZone, connected: boolean): ZoneForm {
  return {
    name: typeof zone.name === 'string' ? zone.name : '',
    description: typeof zone.description === 'string' ? zone.description : '',
    textColor: safeColor(zone.textColor, '#ffffff'),
    labelScale: number(zone.labelScale, 1),
    backgroundColor: safeColor(zone.backgroundColor, 'transparent', true),
    borderColor: safeColor(zone.borderColor, 'transparent', true),
    borderWidth: number(zone.borderWidth, 2),
    borderStyle: borderStyle(zone.borderStyle),
    opacity: number(zone.opacity, 1),
    connect: connected,
  };
}

/** The zone's stored fields taken from the form (name, label and description only when not empty). */
export function zoneFields(form: ZoneForm): Partial<CanvasZone> {
  const fields: Partial<CanvasZone> = {
    textColor: form.textColor,
    labelScale: form.labelScale,
    backgroundColor: form.backgroundColor,
    borderColor: form.borderColor,
    borderWidth: form.borderWidth,
    borderStyle: form.borderStyle,
    opacity: form.opacity,
  };
  if (form.name !== '') {
    fields.name = form.name;
    fields.label = form.name;
  }
  if (form.description !== '') fields.description = form.description;
  return fields;
}

/** The zone with the form applied, keeping its id and blocks and only the fields the form writes. */
export function updatedZone(zone: CanvasZone, form: ZoneForm): CanvasZone {
  const { name: _name, label: _label, description: _description, ...rest } = zone;
  return { ...rest, ...zoneFields(form), id: zone.id, blocks: zone.blocks };
}

/** Label scale steps of 1/16 within 0.5..3, shown as round(scale * 16). */
export const LABEL_SCALE_STEP = 1 / 16;
export const stepLabelScale = (scale: number, direction: 1 | -1) => Math.min(3, Math.max(0.5, scale + direction * LABEL_SCALE_STEP));
export const labelSizeShown = (scale: number) => Math.round(scale * 16);
export const stepBorderWidth = (width: number, direction: 1 | -1) => Math.min(16, Math.max(0, width + direction));

export interface ZoneLook {
  fill: string;
  opacity: number;
  /** Width of the outline on outer sides. */
  borderWidth: number;
  borderStyle: string;
  borderColor: string;
}

/** Fill, opacity and outline of a zone in normal or manage mode. */
export function zoneLook(zone: CanvasZone, manage: boolean, selected: boolean): ZoneLook {
  const hidden = zone.hidden === true;
  const background = safeColor(zone.backgroundColor, 'transparent', true);
  const borderColor = safeColor(zone.borderColor, 'transparent', true);
  const style = borderStyle(zone.borderStyle);
  const opacity = number(zone.opacity, 1);
  if (manage) {
    if (selected) return { fill: hidden ? 'rgba(255, 255, 255, 0.04)' : orFaint(background), opacity: hidden ? 0.5 : opacity, borderWidth: 2, borderStyle: 'solid', borderColor: '#d0cdf4' };
    if (hidden) return { fill: 'rgba(255, 255, 255, 0.04)', opacity: 0.5, borderWidth: 1, borderStyle: 'dashed', borderColor: 'rgba(255,255,255,0.28)' };
    return { fill: orFaint(background), opacity, borderWidth: outline(zone, borderColor, style), borderStyle: style, borderColor };
  }
  if (hidden) return { fill: 'transparent', opacity: 0, borderWidth: 0, borderStyle: 'none', borderColor: 'transparent' };
  return { fill: background, opacity, borderWidth: outline(zone, borderColor, style), borderStyle: style, borderColor };
}

const orFaint = (background: string) => (background === 'transparent' ? 'rgba(255, 255, 255, 0.05)' : background);

function outline(zone: CanvasZone, borderColor: string, style: BorderStyle): number {
  if (!zone.borderColor || borderColor === 'transparent' || style === 'none') return 0;
  return number(zone.borderWidth, 2);
}

export interface Sides {
  top: boolean;
  right: boolean;
  bottom: boolean;
  left: boolean;
}

/** Which sides of a block have no neighbour of the same set (those carry the outline). */
export function outerSides(cell: Cell, set: ReadonlySet<string>): Sides {
  return {
    top: !set.has(blockKey({ row: cell.row - 1, col: cell.col })),
    right: !set.has(blockKey({ row: cell.row, col: cell.col + 1 })),
    bottom: !set.has(blockKey({ row: cell.row + 1, col: cell.col })),
    left: !set.has(blockKey({ row: cell.row, col: cell.col - 1 })),
  };
}

export interface ZoneCell {
  block: string;
  x: number;
  y: number;
  size: number;
  sides: Sides;
}

/** The cells of a zone: inset by the grid line width unless the zone is connected. */
export function zoneCells(blocks: readonly string[], connected: boolean, gridWidth: number): ZoneCell[] {
  const set = new Set(blocks);
  const inset = connected ? 0 : gridWidth;
  return [...set].flatMap((block) => {
    const cell = parseBlock(block);
    if (!cell) return [];
    return [{ block, x: cell.col * BLOCK_SIZE + inset, y: cell.row * BLOCK_SIZE + inset, size: BLOCK_SIZE - inset, sides: outerSides(cell, set) }];
  });
}

/** One rectangle per block, inset by the outline width on its outer sides: the path of a connected zone. */
export function connectedZonePath(blocks: readonly string[], inset: number): string {
  const set = new Set(blocks);
  return [...set]
    .flatMap((block) => {
      const cell = parseBlock(block);
      if (!cell) return [];
      const sides = outerSides(cell, set);
      const x0 = cell.col * BLOCK_SIZE + (sides.left ? inset : 0);
      const y0 = cell.row * BLOCK_SIZE + (sides.top ? inset : 0);
      const x1 = (cell.col + 1) * BLOCK_SIZE - (sides.right ? inset : 0);
      const y1 = (cell.row + 1) * BLOCK_SIZE - (sides.bottom ? inset : 0);
      return [`M${x0} ${y0}H${x1}V${y1}H${x0}Z`];
    })
    .join('');
}

export interface RegionCell {
  block: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The cells of connected regions: inset on the left and top unless that neighbour is in the region. */
export function regionCells(regions: readonly ConnectedRegion[], gridWidth: number): RegionCell[] {
  return regions.flatMap((region) => {
    const set = new Set(region.blocks);
    return [...set].flatMap((block) => {
      const cell = parseBlock(block);
      if (!cell) return [];
      const sides = outerSides(cell, set);
      const left = sides.left ? gridWidth : 0;
      const top = sides.top ? gridWidth : 0;
      return [{ block, x: cell.col * BLOCK_SIZE + left, y: cell.row * BLOCK_SIZE + top, width: BLOCK_SIZE - left, height: BLOCK_SIZE - top }];
    });
  });
}

/** The border declarations of a cell: the outline on outer sides only. */
export function cellBorders(sides: Sides, look: Pick<ZoneLook, 'borderWidth' | 'borderStyle' | 'borderColor'>): string {
  if (look.borderWidth <= 0) return 'border: none;';
  const side = (on: boolean) => (on ? `${look.borderWidth}px ${look.borderStyle} ${look.borderColor}` : 'none');
  return `border-top: ${side(sides.top)}; border-right: ${side(sides.right)}; border-bottom: ${side(sides.bottom)}; border-left: ${side(sides.left)};`;
}
