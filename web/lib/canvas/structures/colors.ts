// Element colours: the palettes of the settings panel, the test that a stored value is a CSS colour
// (stored markup and imported canvases are outside input), and how one accent colour is applied to each
// kind of element.
import { connectorLayers, connectorKindOfStructure, setDotSpacing } from '../connectors';

export const DEFAULT_ACCENT = '#6d66d3';

export interface Swatch {
  name: string;
  color: string;
  /** The colour stored when the swatch is chosen (browser tiles use darker frames). */
  applied: string;
}

const BASE: [string, string, string][] = [
  ['Red', '#ef4444', '#991b1b'],
  ['Orange', '#f97316', '#9a3412'],
  ['Yellow', '#eab308', '#854d0e'],
  ['Green', '#16a34a', '#14532d'],
  ['Blue', '#3b82f6', '#1e40af'],
  ['Indigo', '#6d66d3', '#3730a3'],
  ['Purple', '#8b5cf6', '#6b21a8'],
  ['Pink', '#ec4899', '#9d174d'],
  ['Black', '#18181b', '#18181b'],
  ['White', '#f4f4f5', '#d4d4d8'],
  ['Grey', '#71717a', '#52525b'],
];

export type PaletteKind = 'element' | 'tile' | 'locked-tile';

export function palette(kind: PaletteKind): Swatch[] {
  if (kind === 'element') return BASE.map(([name, color]) => ({ name, color, applied: color }));
  if (kind === 'tile') {
    return BASE.map(([name, color, applied]) =>
      name === 'Black' ? { name: 'Default', color, applied: color } : { name, color, applied },
    );
  }
  const named = (name: string) => BASE.find((entry) => entry[0] === name)!;
  return [
    ...['Red', 'Orange', 'Yellow', 'Green', 'Blue', 'Indigo', 'Purple', 'Pink'].map((name) => {
      const [, color, applied] = named(name);
      return { name, color, applied };
    }),
    { name: 'Default', color: '#000000', applied: '#000000' },
    ...['White', 'Grey'].map((name) => {
      const [, color, applied] = named(name);
      return { name, color, applied };
    }),
  ];
}

const NAMED_COLORS = new Set(
  (
    'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown burlywood ' +
    'cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan darkgoldenrod ' +
    'darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon ' +
    'darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray ' +
    'dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green ' +
    'greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon ' +
    'lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon ' +
    'lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen magenta ' +
    'maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen ' +
    'mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive ' +
    'olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru ' +
    'pink plum powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell ' +
    'sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise ' +
    'violet wheat white whitesmoke yellow yellowgreen currentcolor'
  ).split(' '),
);

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
// Only numbers, percentages, angles and separators inside the brackets: no nested function, no url().
const FUNCTIONAL = /^(?:rgba?|hsla?|hwb)\(\s*[-+0-9.eE%\s,/]*(?:deg|turn|rad)?[-+0-9.eE%\s,/]*\)$/i;

/** Whether a text is a plain CSS colour: a hex colour, a colour function of numbers, or a colour name. */
export function isCssColor(value: unknown, allowTransparent = false): value is string {
  if (typeof value !== 'string' || value.length > 64) return false;
  const text = value.trim();
  if (allowTransparent && text.toLowerCase() === 'transparent') return true;
  return HEX.test(text) || FUNCTIONAL.test(text) || NAMED_COLORS.has(text.toLowerCase());
}

/** A stored colour when it is a CSS colour, else the fallback. */
export function safeColor(value: unknown, fallback: string, allowTransparent = false): string {
  return isCssColor(value, allowTransparent) ? value.trim() : fallback;
}

/** The accent colour of an element as it may be applied. */
export const accentColor = (element: HTMLElement) => safeColor(element.dataset.structureColor, DEFAULT_ACCENT);

const alpha = (color: string, suffix: string) => (HEX.test(color) && color.length === 7 ? color + suffix : color);

const isTransparent = (value: string) => {
  const text = value.trim().toLowerCase();
  return text === 'transparent' || text === 'none' || text === 'rgba(0, 0, 0, 0)';
};

const each = (root: Element, selector: string, apply: (element: HTMLElement) => void) =>
  root.querySelectorAll<HTMLElement>(selector).forEach(apply);

/** Applies an accent colour to an element and its parts; the value must already be a CSS colour. */
export function applyElementColor(element: HTMLElement, color: string): void {
  element.dataset.structureColor = color;
  if (color === '#f4f4f5') {
    element.style.setProperty('--structure-accent', '#e8e8ec');
    element.style.setProperty('--structure-accent-bubble', '#c8c8cc');
  } else {
    element.style.setProperty('--structure-accent', color);
    if (color === DEFAULT_ACCENT) element.style.setProperty('--structure-accent-bubble', '#4d46b3');
    else element.style.removeProperty('--structure-accent-bubble');
  }
  element.style.setProperty('--connector-color', color);

  if (connectorKindOfStructure(element)) {
    applyConnectorColor(element, color);
  } else if (element.querySelector('.structure-shape')) {
    applyShapeColor(element.querySelector<HTMLElement>('.structure-shape')!, color);
  } else if (element.classList.contains('browser-structure')) {
    element.style.setProperty('--browser-frame-color', color);
    element.style.setProperty('--browser-frame-color-secondary', `color-mix(in srgb, ${color}, #fff 15%)`);
  } else {
    applyStructureColor(element, color);
  }
}

function applyConnectorColor(element: HTMLElement, color: string): void {
  for (const layer of connectorLayers(element)) {
    layer.style.setProperty('--connector-color', color);
    layer.style.color = color;
    each(layer, 'line, path', (line) => line.setAttribute('stroke', color));
    each(layer, 'polygon', (polygon) => polygon.setAttribute('fill', color));
  }
  setDotSpacing(element, element.dataset.dotSpacing);
}

function applyShapeColor(shape: HTMLElement, color: string): void {
  const fill = alpha(color, '20');
  if (shape.classList.contains('shape-rectangle') || shape.classList.contains('shape-circle')) {
    shape.style.borderColor = color;
    if (!isTransparent(shape.style.backgroundColor || '')) shape.style.backgroundColor = fill;
  } else if (shape.classList.contains('shape-diamond')) {
    shape.style.setProperty('--diamond-border', color);
    if (!isTransparent(shape.style.getPropertyValue('--diamond-bg'))) shape.style.setProperty('--diamond-bg', fill);
  } else if (shape.classList.contains('shape-triangle') || shape.classList.contains('shape-star')) {
    shape.style.color = color;
    each(shape, 'polygon', (polygon) => {
      polygon.setAttribute('stroke', color);
      if (!isTransparent(polygon.getAttribute('fill') ?? '')) polygon.setAttribute('fill', fill);
    });
  } else if (shape.classList.contains('shape-arrow')) {
    shape.style.color = color;
  }
}

function applyStructureColor(element: HTMLElement, color: string): void {
  each(element, '.flow-node, .hier-node, .venn-circle, .dt-node, .matrix-cell', (part) => (part.style.borderColor = color));
  each(element, '.flow-node.decision', (node) => node.style.setProperty('--decision-border', color));
  each(element, '.venn-circle', (circle) => (circle.style.background = alpha(color, '15')));
  each(element, '.venn-overlap .venn-label', (label) => {
    label.style.color = color;
    label.style.background = alpha(color, '20');
  });
  each(
    element,
    '.mind-center, .mind-central-idea, .fishbone-head, .dt-node.root, .dt-node.question, .dt-node.layer-question, .gantt-bar, .timeline-bar',
    (part) => (part.style.background = color),
  );
  each(element, '.hier-node.root, .hier-node.layer-node', (node) => {
    node.style.background = color;
    node.style.color = 'var(--bg-primary)';
  });
  each(element, '.gantt-bar-container', (bar) => (bar.style.background = alpha(color, '1a')));
  each(element, '.kanban-header', (header) => (header.style.background = ''));
  each(element, '.fishbone-spine, .dt-layer-connector', (part) => {
    part.style.background = color;
    part.closest<HTMLElement>('.structure-fishbone, .structure-decision-tree')?.style.setProperty('--accent-primary', color);
  });
  each(element, '.flow-arrow, .checkbox', (part) => (part.style.color = color));
}

/** The colour applied on load: the stored accent when it is a CSS colour, else the default. */
export function applyStoredColor(element: HTMLElement): void {
  applyElementColor(element, accentColor(element));
}
