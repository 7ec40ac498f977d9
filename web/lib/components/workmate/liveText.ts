// The live answer's received pieces, appended to their element once each: a long answer never renders
// again what is already shown (a list re-rendered per piece, or the whole text cleaned per piece, grows
// with the square of its length). Each piece is its own span, so it can fade in.
import { sanitizeAssistantText } from '$lib/workmate/panel/panelText';

export class LivePieces {
  private target: HTMLElement | null = null;
  private shown = 0;

  /** Shows the pieces not yet shown; a new element or a shorter list (a new answer) starts over. */
  show(target: HTMLElement, pieces: readonly string[]): void {
    if (target !== this.target || pieces.length < this.shown) {
      this.target = target;
      this.shown = 0;
      target.textContent = '';
    }
    if (this.shown === pieces.length) return;
    const added = document.createDocumentFragment();
    for (; this.shown < pieces.length; this.shown++) {
      const piece = document.createElement('span');
      piece.className = 'piece';
      piece.textContent = sanitizeAssistantText(pieces[this.shown]);
      added.append(piece);
    }
    target.append(added);
  }
}
