// The live answer's pieces: shown once each, the pieces of one frame as one span, cleaned of internal ids.
import { describe, expect, it } from 'vitest';
import { LivePieces } from './liveText';

describe('live pieces', () => {
  it('appends the pieces of each frame once, and starts over for a new answer or element', () => {
    const frames: (() => void)[] = [];
    const live = new LivePieces((run) => frames.push(run));
    const target = document.createElement('div');
    const pieces = ['Plant ', 'tomatoes'];
    live.show(target, pieces);
    live.show(target, pieces);
    expect(frames).toHaveLength(1);
    expect(target.textContent).toBe('');
    frames.shift()!();
    const first = target.firstChild;
    live.show(target, [...pieces, ' near too', 'lu_abc1']);
    frames.shift()!();
    expect(target.firstChild).toBe(first);
    // An id split over two pieces of one frame is still cleaned.
    expect([...target.children].map((c) => c.textContent)).toEqual(['Plant tomatoes', ' near the internal reference']);
    live.show(target, ['New']);
    frames.shift()!();
    expect(target.textContent).toBe('New');
    const other = document.createElement('div');
    live.show(other, ['New', ' answer']);
    frames.shift()!();
    expect(other.textContent).toBe('New answer');
  });
});
