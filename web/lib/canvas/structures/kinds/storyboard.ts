// Storyboard: numbered frames, optionally in layers, each frame with its own image.
import type { CanvasContext, PanelTargets } from '../../kindHooks';
import { PICTURE_ICON } from './icons';
import { bindOnce, buttonControl, change, editNew, make, makeButton, onClickPart, removeButton, rootIn, type Control, type KindModule } from './common';

export function newFrame(doc: Document, number: number): HTMLElement {
  const frame = make(doc, 'div', 'story-frame');
  const header = make(doc, 'div', 'frame-header');
  const upload = makeButton(doc, 'frame-upload', 'Add Image');
  upload.innerHTML = PICTURE_ICON;
  header.append(make(doc, 'span', 'frame-num', String(number)), upload, removeButton(doc, 'frame-remove'));
  const body = make(doc, 'div', 'frame-body');
  body.append(make(doc, 'div', 'frame-content', 'Scene'));
  frame.append(header, body);
  return frame;
}

const layersOf = (root: HTMLElement) => [...root.children].filter((c): c is HTMLElement => c.classList.contains('storyboard-layer'));

/** Numbers the frames 1, 2, … across the layers in order. */
export function renumberFrames(root: HTMLElement): void {
  root.querySelectorAll('.story-frame .frame-num').forEach((num, i) => (num.textContent = String(i + 1)));
}

/** The layer a target names (1-based), limited to the layers there are. */
export const targetLayer = (layers: number, target: number) => Math.min(Math.max(1, Math.round(target) || 1), Math.max(1, layers));

export function addFrame(element: HTMLElement, target: number): HTMLElement | null {
  const root = rootIn(element, 'structure-storyboard');
  if (!root) return null;
  const layers = layersOf(root);
  const frame = newFrame(element.ownerDocument, 0);
  (layers.length ? layers[targetLayer(layers.length, target) - 1] : root).appendChild(frame);
  renumberFrames(root);
  return frame.querySelector<HTMLElement>('.frame-content');
}

export function addLayer(element: HTMLElement, target: number): HTMLElement | null {
  const root = rootIn(element, 'structure-storyboard');
  if (!root) return null;
  const doc = element.ownerDocument;
  const loose = [...root.children].filter((c) => c.classList.contains('story-frame'));
  if (loose.length) {
    const first = make(doc, 'div', 'storyboard-layer');
    root.prepend(first);
    first.append(...loose);
  }
  const layers = layersOf(root);
  const layer = make(doc, 'div', 'storyboard-layer');
  const frame = newFrame(doc, 0);
  layer.appendChild(frame);
  if (layers.length) layers[targetLayer(layers.length, target) - 1].after(layer);
  else root.appendChild(layer);
  root.style.flexDirection = 'column';
  root.style.gap = '12px';
  element.style.height = `${Math.max(140, layersOf(root).length * 140)}px`;
  renumberFrames(root);
  return frame.querySelector<HTMLElement>('.frame-content');
}

/** Puts an image (a data URL) into a frame's body. */
export function setFrameImage(frame: HTMLElement, dataUrl: string): void {
  const body = frame.querySelector<HTMLElement>('.frame-body');
  if (!body || !/^data:image\/(png|jpe?g|gif|webp);base64,[A-Za-z0-9+/=]+$/.test(dataUrl)) return;
  body.style.backgroundImage = `url("${dataUrl}")`;
  body.style.backgroundSize = 'cover';
  body.style.backgroundPosition = 'center';
  frame.dataset.hasImage = 'true';
}

function pickImage(frame: HTMLElement, canvas: CanvasContext): void {
  const input = frame.ownerDocument.createElement('input');
  input.type = 'file';
  input.accept = 'image/*';
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') change(canvas, () => setFrameImage(frame, reader.result as string));
    };
    reader.readAsDataURL(file);
  });
  input.click();
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  bindOnce(element, 'storyboard', () => {
    onClickPart(element, '.frame-remove', (button) =>
      change(canvas, () => {
        const frame = button.closest('.story-frame');
        const layer = frame?.parentElement;
        frame?.remove();
        if (layer?.classList.contains('storyboard-layer') && !layer.querySelector('.story-frame')) layer.remove();
        const root = rootIn(element, 'structure-storyboard');
        if (root) renumberFrames(root);
      }),
    );
    onClickPart(element, '.frame-upload', (button) => {
      const frame = button.closest<HTMLElement>('.story-frame');
      if (frame) pickImage(frame, canvas);
    });
  });
}

function panel(element: HTMLElement, canvas: CanvasContext, targets: PanelTargets): Control[] {
  const root = rootIn(element, 'structure-storyboard');
  const layers = root ? layersOf(root).length : 0;
  const controls: Control[] = [];
  if (layers > 0) {
    controls.push({
      kind: 'select',
      label: 'Target layer',
      options: Array.from({ length: layers }, (_, i) => `Layer ${i + 1}`),
      value: targetLayer(layers, targets.storyboard) - 1,
      set: (index) => (targets.storyboard = index + 1),
    });
  }
  const add = (label: string, run: (element: HTMLElement, target: number) => HTMLElement | null) =>
    buttonControl(label, () => {
      let part: HTMLElement | null = null;
      change(canvas, () => {
        part = run(element, targets.storyboard);
      });
      editNew(canvas, part);
    });
  controls.push(add('Add Frame', addFrame), add('Add Layer', addLayer));
  return controls;
}

export const storyboard: KindModule = {
  types: ['storyboard'],
  panelKind: 'storyboard',
  bind,
  panel,
  relayout: (element) => {
    const root = rootIn(element, 'structure-storyboard');
    if (root) renumberFrames(root);
  },
};
