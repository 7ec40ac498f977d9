// Connectors: further layers in the stack, dots of dotted connectors, and their spacing.
import { connectorKindOfStructure, connectorLayers, connectorStack, CONNECTOR_KINDS, readConnectorLayers, setDotSpacing } from '../../connectors';
import type { CanvasContext } from '../../kindHooks';
import { buttonControl, change, clamp, make, storedNumber, type Control, type KindModule } from './common';

export const SPACING_MIN = 2;
export const SPACING_MAX = 30;

/** The spacing the slider shows: the stored one within 2..30, else 10. */
export const spacingValue = (stored: string | undefined) => clamp(Math.round(storedNumber(stored, 10)), SPACING_MIN, SPACING_MAX);

export function addConnectorLayer(element: HTMLElement): boolean {
  const stack = connectorStack(element);
  const layers = connectorLayers(element);
  const last = layers[layers.length - 1];
  if (!stack || !last) return false;
  stack.appendChild(last.cloneNode(true));
  return true;
}

export function addDot(element: HTMLElement): boolean {
  const dotted = connectorLayers(element).filter((layer) => layer.classList.contains('connector-dotted'));
  const segments = dotted[dotted.length - 1]?.querySelector('.dotted-segments');
  if (!segments) return false;
  segments.appendChild(make(element.ownerDocument, 'span', 'dot-segment'));
  return true;
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  // The older layer container is turned into a stack when the element is brought up to date; the
  // canvas then stores the new form.
  if (element.querySelector(':scope > .connector-layers')) queueMicrotask(() => canvas.markChanged());
}

// The panel is drawn again on every change of the element's markup, so building it only reads.
function panel(element: HTMLElement, canvas: CanvasContext): Control[] {
  const controls: Control[] = [buttonControl('Add Layer', () => change(canvas, () => addConnectorLayer(element)))];
  const dotted =
    connectorKindOfStructure(element) === 'connector-dotted' || readConnectorLayers(element).some((l) => l.classList.contains('connector-dotted'));
  if (dotted) {
    controls.push(buttonControl('Add Dot', () => change(canvas, () => addDot(element))));
    controls.push({
      kind: 'range',
      label: 'Spacing',
      min: SPACING_MIN,
      max: SPACING_MAX,
      value: spacingValue(element.dataset.dotSpacing),
      set: (value) => change(canvas, () => setDotSpacing(element, String(clamp(Math.round(value), SPACING_MIN, SPACING_MAX)))),
    });
  }
  return controls;
}

export const connector: KindModule = { types: [...CONNECTOR_KINDS], panelKind: 'connector', bind, panel };
