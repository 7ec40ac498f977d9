// The message list's following of its end: only the user's scrolling leaves it or comes back.
import { describe, expect, it } from 'vitest';
import { scrollsList, StickToBottom, WHEEL_HOLD_MS, type ScrollClock, type ScrollView } from './stickToBottom.svelte';

function setUp() {
  let now = 0;
  let frames: (() => void)[] = [];
  let timers: { at: number; run: () => void }[] = [];
  const clock: ScrollClock = {
    now: () => now,
    frame: (run) => void frames.push(run),
    setTimeout: (run, ms) => {
      const timer = { at: now + ms, run };
      timers.push(timer);
      return timer;
    },
    clearTimeout: (handle) => void (timers = timers.filter((t) => t !== handle)),
  };
  const scrolls: ScrollToOptions[] = [];
  const view: ScrollView & { grow(px: number): void; set(top: number): void } = {
    scrollTop: 0,
    scrollHeight: 1000,
    clientHeight: 400,
    scrollTo(options) {
      scrolls.push(options);
      this.scrollTop = Math.max(0, (options.top ?? 0) > this.scrollHeight - this.clientHeight ? this.scrollHeight - this.clientHeight : (options.top ?? 0));
    },
    grow(px) {
      (this as { scrollHeight: number }).scrollHeight += px;
      this.scrollTop = Math.min(this.scrollTop, this.scrollHeight - this.clientHeight);
    },
    set(top) {
      this.scrollTop = top;
    },
  };
  const stick = new StickToBottom(clock);
  stick.attach(view);
  const runFrames = () => {
    const due = frames;
    frames = [];
    due.forEach((run) => run());
  };
  const advance = (ms: number) => {
    now += ms;
    const due = timers.filter((t) => t.at <= now);
    timers = timers.filter((t) => t.at > now);
    due.forEach((t) => t.run());
  };
  /** A change of the list's content, and the frame after it. */
  const change = (px = 200) => {
    view.grow(px);
    stick.onScroll();
    stick.follow();
    runFrames();
  };
  return { stick, view, scrolls, change, advance, runFrames };
}

describe('following the end of the message list', () => {
  it('follows growing content, and its own scrolls and a shrinking list never stop it', () => {
    const { stick, view, scrolls, change } = setUp();
    change();
    expect(view.scrollTop).toBe(800);
    // The stored answer replacing a taller live one: the list shrinks and the view moves up with it.
    view.grow(-300);
    stick.onScroll();
    change(50);
    expect(stick.stick).toBe(true);
    expect(view.scrollTop).toBe(view.scrollHeight - view.clientHeight);
    expect(scrolls.every((s) => s.behavior === 'auto')).toBe(true);
  });

  it('stays at the end through a re-layout that shortened the list between two scroll events', () => {
    const { stick, view, change } = setUp();
    change();
    // A card's layout: the list is shorter for a moment (the view is pulled up with it) and back to its
    // height before the scroll event is read.
    view.grow(-180);
    view.grow(180);
    stick.onScroll();
    expect(stick.stick).toBe(true);
    change();
    expect(view.scrollTop).toBe(view.scrollHeight - view.clientHeight);
  });

  it('leaves the end on the user\'s wheel and holds its changes back meanwhile, and comes back when the wheel reaches the end', () => {
    const { stick, view, change, advance } = setUp();
    change();
    stick.wheel();
    change();
    expect(view.scrollTop).toBe(800);
    view.set(300);
    stick.onScroll();
    expect([stick.stick, stick.atBottom]).toEqual([false, false]);
    advance(WHEEL_HOLD_MS + 10);
    change();
    expect(view.scrollTop).toBe(300);

    stick.wheel();
    view.set(view.scrollHeight - view.clientHeight);
    stick.onScroll();
    expect(stick.stick).toBe(true);
    advance(WHEEL_HOLD_MS + 10);
    change();
    expect(view.scrollTop).toBe(view.scrollHeight - view.clientHeight);
  });

  it('catches up with what came during a wheel turn that did not move the list', () => {
    const { stick, view, advance, runFrames } = setUp();
    stick.wheel();
    view.grow(500);
    stick.follow();
    runFrames();
    expect(view.scrollTop).toBe(0);
    advance(WHEEL_HOLD_MS + 10);
    runFrames();
    expect(view.scrollTop).toBe(view.scrollHeight - view.clientHeight);
  });

  it.each([
    ['a drag of the scrollbar or the list', (s: StickToBottom) => s.press(), (s: StickToBottom) => s.release('pointer')],
    ['a touch', (s: StickToBottom) => s.press(), (s: StickToBottom) => s.release('touch')],
    ['a scrolling key', (s: StickToBottom) => s.key(), () => {}],
  ])('leaves the end on %s that moves the list up', (_, begin, end) => {
    const { stick, view, change } = setUp();
    change();
    begin(stick);
    view.set(100);
    stick.onScroll();
    end(stick);
    change();
    expect(stick.stick).toBe(false);
    expect(view.scrollTop).toBe(100);
  });

  it.each<[{ key: string; altKey?: boolean; inField?: boolean }, boolean]>([
    [{ key: 'PageUp' }, true],
    [{ key: ' ' }, true],
    [{ key: 'ArrowUp', altKey: true }, false],
    [{ key: 'a' }, false],
    [{ key: 'ArrowUp', inField: true }, false],
  ])('tells a scrolling key of the list from others: %o', ({ inField, ...key }, scrolls) => {
    const target = document.createElement(inField ? 'textarea' : 'div');
    expect(scrollsList({ altKey: false, metaKey: false, target, ...key })).toBe(scrolls);
  });

  it('goes back to the latest message smoothly and follows again', () => {
    const { stick, view, scrolls, change, runFrames } = setUp();
    change();
    stick.wheel();
    view.set(0);
    stick.onScroll();
    stick.toLatest();
    runFrames();
    expect(scrolls.at(-1)).toEqual({ top: view.scrollHeight, behavior: 'smooth' });
    expect(stick.stick).toBe(true);
    change();
    expect(view.scrollTop).toBe(view.scrollHeight - view.clientHeight);
  });
});
