import { describe, expect, it } from 'vitest';
import { pickChatRun } from './gitRegionContext';
import type { WorkbenchRun } from './types';

// Newest first, as the run list comes.
const runs = [
  { id: 'r3', chat_id: 'other' },
  { id: 'r2', chat_id: 'c1' },
  { id: 'r1', chat_id: 'c1' },
] as WorkbenchRun[];

describe('the run "Last turn" shows', () => {
  it.each([
    ['the newest of the selected chat', 'c1', null, 'r2'],
    ['the selected run of that chat', 'c1', 'r1', 'r1'],
    ["not another chat's selected run", 'c1', 'r3', 'r2'],
    ['none for a new, empty chat, whatever was selected before', 'new', 'r3', null],
    ['none without a selected chat', null, null, null],
  ])('%s', (_, chat, selected, expected) => expect(pickChatRun(runs, chat, selected)).toBe(expected));
});
