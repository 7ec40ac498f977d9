// Whether a click on an overlay is one on the overlay itself: its press and its release were both there.
// A click's target is the common parent of where the button went down and where it came up, so a drag
// from one child of the overlay to another makes a click on the overlay. Listen to presses and releases
// in the capture phase, so that children that stop them still report them.
export class BackdropPress {
  private pressed = false;
  private released = false;

  press = (event: PointerEvent) => {
    this.pressed = event.target === event.currentTarget;
    this.released = false;
  };

  release = (event: PointerEvent) => {
    this.released = this.pressed && event.target === event.currentTarget;
  };

  /** True for a click whose press and release were both on the overlay; each press counts once. */
  clicked(event: MouseEvent): boolean {
    const own = this.released && event.target === event.currentTarget;
    this.pressed = false;
    this.released = false;
    return own;
  }
}
