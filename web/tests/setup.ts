// jsdom has no Web Animations; Svelte's transitions need `element.animate`. This stand-in finishes every
// animation on the next task, so tests see the end state of a transition without timing.
if (typeof Element !== 'undefined' && !Element.prototype.animate) {
  Element.prototype.animate = function animate(): Animation {
    const animation = {
      currentTime: 0,
      effect: null,
      onfinish: null as ((event: AnimationPlaybackEvent) => void) | null,
      cancel() {
        animation.onfinish = null;
      },
      finish() {},
      play() {},
      pause() {},
    };
    setTimeout(() => animation.onfinish?.({} as AnimationPlaybackEvent), 0);
    return animation as unknown as Animation;
  };
}

// jsdom has no ResizeObserver (Svelte's size bindings use it); layout never changes there, so it reports
// nothing.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  } as unknown as typeof ResizeObserver;
}
