// Connector structures keep their layers in one stack; these helpers find, make and normalise it.

export const CONNECTOR_KINDS = ['connector-line', 'connector-arrow', 'connector-dotted', 'connector-double'] as const;
export type ConnectorKind = (typeof CONNECTOR_KINDS)[number];

const CONNECTOR_SELECTOR = CONNECTOR_KINDS.map((kind) => `.${kind}`).join(', ');
const TRANSFORM_DATA = ['rotation', 'scaleX', 'scaleY', 'originalWidth', 'originalHeight'] as const;

export const isConnectorKind = (kind: string | null | undefined): kind is ConnectorKind =>
  (CONNECTOR_KINDS as readonly string[]).includes(kind ?? '');

export function connectorKindOfElement(element: Element): ConnectorKind | null {
  return CONNECTOR_KINDS.find((kind) => element.classList.contains(kind)) ?? null;
}

export function connectorKindOfStructure(structure: HTMLElement): ConnectorKind | null {
  const type = structure.dataset.structureType;
  if (isConnectorKind(type)) return type;
  const first = structure.querySelector(CONNECTOR_SELECTOR);
  return first ? connectorKindOfElement(first) : null;
}

const directConnectors = (element: Element) =>
  [...element.children].filter((child): child is HTMLElement => connectorKindOfElement(child) !== null);

const stackOf = (structure: Element) =>
  [...structure.children].find((child): child is HTMLElement => child.classList.contains('connector-stack')) ?? null;

function moveTransform(from: HTMLElement, to: HTMLElement): void {
  const hasData = TRANSFORM_DATA.some((key) => from.dataset[key] !== undefined);
  if (!from.style.transform && !hasData) return;
  if (from.style.transform) to.style.transform = from.style.transform;
  if (from.style.transformOrigin) to.style.transformOrigin = from.style.transformOrigin;
  for (const key of TRANSFORM_DATA) {
    const value = from.dataset[key];
    if (value === undefined) continue;
    to.dataset[key] = value;
    delete from.dataset[key];
  }
  from.style.transform = '';
  from.style.transformOrigin = '';
}

// Writes only what differs: a normalised connector is left untouched, so that observers of the element's
// markup (the settings panel) see no change when it is normalised again.
function makeLayer(element: HTMLElement): void {
  if (!element.classList.contains('connector-layer')) element.classList.add('connector-layer');
  if (element.style.marginTop) element.style.marginTop = '';
  element.querySelectorAll('.connector-rotate').forEach((control) => control.remove());
}

function newStack(structure: HTMLElement, before: Element): HTMLElement {
  const stack = structure.ownerDocument.createElement('div');
  stack.className = 'connector-stack';
  structure.insertBefore(stack, before);
  return stack;
}

/** Brings a connector structure to the one-stack form; anything else is left alone. */
export function normalizeConnectorStructure(structure: HTMLElement): void {
  if (connectorKindOfStructure(structure) === null) return;
  // The connector keeps the size it was drawn with: a first layer without a size of its own takes it.
  const first = [...structure.children].find((child): child is HTMLElement => child instanceof HTMLElement);
  if (first && structure.style.width && !first.style.width) first.style.width = structure.style.width;
  if (first && structure.style.height && !first.style.height) first.style.height = structure.style.height;
  if (structure.style.width) structure.style.width = '';
  if (structure.style.height) structure.style.height = '';

  const older = [...structure.children].find((child): child is HTMLElement => child.classList.contains('connector-layers'));
  if (older) {
    const stack = stackOf(structure) ?? newStack(structure, older);
    moveTransform(older, stack);
    older.querySelectorAll<HTMLElement>(CONNECTOR_SELECTOR).forEach((connector) => stack.appendChild(connector));
    older.remove();
  }

  let stack = stackOf(structure);
  const direct = directConnectors(structure);
  if (!stack && direct.length > 1) {
    const first = direct[0];
    stack = newStack(structure, first);
    // The stack was put before it, so the connector was the first child when it is now the second.
    if (structure.children[1] === first) moveTransform(first, stack);
  }
  if (stack) {
    for (const connector of directConnectors(structure)) stack.appendChild(connector);
    stack.querySelectorAll<HTMLElement>(CONNECTOR_SELECTOR).forEach(makeLayer);
  } else {
    direct.forEach(makeLayer);
  }
}

/** The connector elements of the stack, or the direct connector children without one; changes nothing. */
export function readConnectorLayers(structure: HTMLElement): HTMLElement[] {
  const stack = stackOf(structure);
  return stack ? [...stack.querySelectorAll<HTMLElement>(CONNECTOR_SELECTOR)] : directConnectors(structure);
}

export function connectorLayers(structure: HTMLElement): HTMLElement[] {
  normalizeConnectorStructure(structure);
  return readConnectorLayers(structure);
}

export function connectorStack(structure: HTMLElement): HTMLElement | null {
  const layers = connectorLayers(structure);
  if (layers.length === 0) return null;
  const existing = stackOf(structure);
  if (existing) return existing;
  const first = layers[0];
  const wasFirstChild = structure.firstElementChild === first;
  const stack = newStack(structure, first);
  if (wasFirstChild) moveTransform(first, stack);
  for (const layer of layers) stack.appendChild(layer);
  return stack;
}

export function setDotSpacing(structure: HTMLElement, value: string | null | undefined): void {
  if (value === null || value === undefined || value === '') return;
  const spacing = Number.parseInt(value, 10);
  if (Number.isNaN(spacing)) return;
  structure.dataset.dotSpacing = String(spacing);
  structure.style.setProperty('--connector-dot-spacing', `${spacing}px`);
  for (const layer of connectorLayers(structure)) {
    layer.querySelectorAll<HTMLElement>('.dotted-segments').forEach((group) => group.style.setProperty('--dot-spacing', `${spacing}px`));
  }
}
