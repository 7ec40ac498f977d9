import { describe, expect, it } from 'vitest';
import { AfterFirstPaint } from './firstPaint';

describe('work after the first painted view', () => {
  it('waits for the view, a frame and a task after it and until every element can be measured; then runs at once; a closed canvas drops it', () => {
    const frames: (() => void)[] = [];
    const tasks: (() => void)[] = [];
    const after = new AfterFirstPaint({ frame: (run) => frames.push(run), later: (run) => tasks.push(run) });
    const ran: string[] = [];
    let done = 0;
    let measurable = () => {};
    after.run(() => ran.push('a'));
    after.run(() => ran.push('b'));
    after.viewApplied((ready) => {
      done += 1;
      measurable = ready;
    });
    expect(ran).toEqual([]);
    frames.shift()!();
    expect(ran).toEqual([]);
    tasks.shift()!();
    expect([ran, done]).toEqual([[], 1]);
    measurable();
    expect(ran).toEqual(['a', 'b']);
    after.run(() => ran.push('c'));
    expect(ran).toEqual(['a', 'b', 'c']);

    const closed = new AfterFirstPaint({ frame: (run) => frames.push(run), later: (run) => tasks.push(run) });
    closed.run(() => ran.push('lost'));
    closed.viewApplied(() => (done += 1));
    closed.dispose();
    frames.shift()!();
    tasks.shift()!();
    closed.run(() => ran.push('lost'));
    expect([ran, done]).toEqual([['a', 'b', 'c'], 1]);
  });
});
