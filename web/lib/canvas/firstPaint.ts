// Work that reads layout while a canvas opens (a mind map measuring its ideas) waits until the first view
// has painted and every element can be measured: read sooner, it lays the whole document out before the
// view and the far marks apply, or measures elements that are not rendered yet.
export interface FirstPaintScheduling {
  frame(run: () => void): unknown;
  later(run: () => void): unknown;
}

const browserScheduling: FirstPaintScheduling = {
  frame: (run) => requestAnimationFrame(run),
  later: (run) => setTimeout(run, 0),
};

export class AfterFirstPaint {
  private queue: (() => void)[] | null = [];
  private gone = false;

  constructor(private readonly scheduling: FirstPaintScheduling = browserScheduling) {}

  /** Runs the work now when the first view has painted, else queues it until then. */
  run(work: () => void): void {
    if (this.gone) return;
    if (this.queue) this.queue.push(work);
    else work();
  }

  /**
   * The first view was applied: `painted` runs after the next painted frame, and the queued work once
   * `painted` calls its argument (every element can be measured then).
   */
  viewApplied(painted: (measurable: () => void) => void): void {
    this.scheduling.frame(() =>
      this.scheduling.later(() => {
        if (!this.gone) painted(() => this.flush());
      }),
    );
  }

  /** Drops queued work (the canvas closed). */
  dispose(): void {
    this.gone = true;
    this.queue = null;
  }

  private flush(): void {
    const queue = this.queue;
    this.queue = null;
    if (this.gone || !queue) return;
    for (const work of queue) work();
  }
}
