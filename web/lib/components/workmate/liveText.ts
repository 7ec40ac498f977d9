// The live answer's received pieces, appended to their element as they come: what is shown is never
// rendered again (a list re-rendered per piece, or the whole text cleaned per piece, grows with the square
// of its length). The pieces that arrive between two frames go in as one span, which fades in: a fast
// stream sends hundreds of pieces a frame, and an inline box per piece makes every layout of the growing
// text slower.
import { sanitizeAssistantText } from '$lib/workmate/panel/panelText';

export type FrameScheduler = (run: () => void) => void;

const nextFrame: FrameScheduler = (run) => void requestAnimationFrame(run);

export class LivePieces {
  private target: HTMLElement | null = null;
  private pieces: readonly string[] = [];
  private shown = 0;
  private scheduled = false;

  constructor(private readonly frame: FrameScheduler = nextFrame) {}

  /** Shows the pieces not yet shown on the next frame; a new element or a shorter list (a new answer) starts over. */
  show(target: HTMLElement, pieces: readonly string[]): void {
    if (target !== this.target || pieces.length < this.shown) {
      this.target = target;
      this.shown = 0;
      target.textContent = '';
    }
    this.pieces = pieces;
    if (this.scheduled || this.shown === pieces.length) return;
    this.scheduled = true;
    this.frame(() => this.flush());
  }

  private flush(): void {
    this.scheduled = false;
    const target = this.target;
    if (!target || this.shown >= this.pieces.length) return;
    const piece = document.createElement('span');
    piece.className = 'piece';
    piece.textContent = sanitizeAssistantText(this.pieces.slice(this.shown).join(''));
    this.shown = this.pieces.length;
    target.append(piece);
  }
}
