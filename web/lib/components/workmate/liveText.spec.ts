// The live answer's pieces: each shown once, as it arrives, cleaned of internal ids.
import { describe, expect, it } from 'vitest';
import { LivePieces } from './liveText';

describe('live pieces', () => {
  it('appends only the new pieces, and starts over for a new answer or element', () => {
    const live = new LivePieces();
    const target = document.createElement('div');
    live.show(target, ['Plant ', 'tomatoes']);
    const first = target.firstChild;
    live.show(target, ['Plant ', 'tomatoes', ' near toolu_abc1']);
    expect(target.firstChild).toBe(first);
    expect([...target.children].map((c) => c.textContent)).toEqual(['Plant ', 'tomatoes', ' near the internal reference']);
    live.show(target, ['New']);
    expect(target.textContent).toBe('New');
    const other = document.createElement('div');
    live.show(other, ['New', ' answer']);
    expect(other.textContent).toBe('New answer');
  });
});
