// What the canvas binds on every inserted element when it is brought up to date: the editable text parts
// of structures are edited in place rather than in the surface, and the stored accent colour is applied.
import { registerElementBinder, registerFinishingBinder } from './kindHooks';
import { EDITABLE_PARTS } from './selection/gestures';
import { applyStoredColor } from './structures/colors';
import { registerStructureKinds } from './structures/kinds';

let registered = false;

export function registerInteractionBinders(): void {
  if (registered) return;
  registered = true;
  registerStructureKinds();
  registerElementBinder((element) => {
    if (element.classList.contains('media-structure') || element.classList.contains('browser-structure') || element.classList.contains('workbench-structure')) return;
    element.querySelectorAll<HTMLElement>(EDITABLE_PARTS).forEach((part) => part.setAttribute('contenteditable', 'false'));
  });
  registerFinishingBinder((element) => applyStoredColor(element));
}
