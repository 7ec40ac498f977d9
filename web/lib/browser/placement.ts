// The placement scheduler: requests coalesce to one pass per frame; a pass runs with the generation it
// started for and stops once a newer one exists; requests during a pass lead to exactly one more pass.
export type FrameFn = (callback: () => void) => void;

export class PlacementScheduler {
  generation = 0;
  private booked = false;
  private running = false;
  private wanted = false;
  private blocked = false;

  constructor(
    private readonly pass: (generation: number) => Promise<void>,
    private readonly frame: FrameFn = (callback) => requestAnimationFrame(() => callback()),
  ) {}

  /** A pass that started for `generation` is still current. */
  current(generation: number): boolean {
    return generation === this.generation;
  }

  /** Increases the generation, so a running pass stops (interactions starting). */
  bump(): void {
    this.generation += 1;
  }

  /** While blocked (web views shutting down) no pass starts. */
  setBlocked(blocked: boolean): void {
    this.blocked = blocked;
  }

  request(): void {
    this.generation += 1;
    if (this.booked) return;
    this.booked = true;
    this.frame(() => void this.run());
  }

  private async run(): Promise<void> {
    this.booked = false;
    if (this.running) {
      this.wanted = true;
      return;
    }
    if (this.blocked) return;
    this.running = true;
    const started = this.generation;
    try {
      await this.pass(started);
    } catch (error) {
      console.error('[Browser] Webview sync failed:', error);
    } finally {
      this.running = false;
    }
    if (this.wanted || this.generation !== started) {
      this.wanted = false;
      this.request();
    }
  }
}
