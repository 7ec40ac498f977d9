import { describe, expect, it } from 'vitest';
import { blockTextSelection } from './pointerTracking';

describe('blocking text selection during a gesture', () => {
  it('refuses selections that start while it holds, and only then', () => {
    const starts = () => {
      const event = new Event('selectstart', { bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const lift = blockTextSelection();
    expect(starts()).toBe(true);
    lift();
    expect(starts()).toBe(false);
  });
});
