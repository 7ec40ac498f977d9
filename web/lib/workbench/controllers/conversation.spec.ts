import { describe, expect, it } from 'vitest';
import type { AssistantView } from './messageStream';
import { activeToolLabels, activeTools } from './activeTools';
import { composeMessage, conversationRows, markOf, shownRunEvents, splitBlocks, windowStart, type ConversationRow } from './conversation';
import type { ChatMessage, StepBlock } from './recordTypes';

const message = (id: string, role: string, content = '', metadata: string | null = null): ChatMessage =>
  ({ id, chat_id: 'c1', role, content, metadata, created_at: id }) as ChatMessage;
const view = (messageId: string, blocks: StepBlock[]): AssistantView => ({
  messageId,
  content: '',
  status: 'running',
  summary: null,
  runId: 'r1',
  blocks,
  activeTools: [],
  approvals: [],
  stalled: false,
  stallSummary: null,
  storedSeq: 0,
  lastSeq: 0,
});
const text = (t: string): StepBlock => ({ type: 'text', text: t });
const step = (itemId: string, kind = 'commandExecution', status = 'running'): StepBlock => ({ type: 'step', itemId, kind, status });

describe('steer placement', () => {
  it('puts a steer where it was sent and keeps the text after it apart', () => {
    const answer = view('a1', [text('Looking at')]);
    const mark = markOf(answer);
    // The answer goes on growing in the same text block after the steer.
    answer.blocks[0].text = 'Looking atSure, switching.';
    answer.blocks.push(step('s1'));
    const steer = message('m3', 'user', 'use yarn', '{"kind":"steer","steerRunId":"r1","steerTurnId":"t1"}');
    const rows = conversationRows([message('m1', 'user', 'build'), message('a1', 'assistant'), steer], { a1: answer }, { m3: mark });
    expect(rows.map((r) => [r.kind, r.kind === 'assistant' ? r.blocks : r.message.content])).toEqual([
      ['user', 'build'],
      ['assistant', [text('Looking at')]],
      ['steer', 'use yarn'],
      ['assistant', [text('Sure, switching.'), step('s1')]],
    ]);
  });

  it('a steer read back from the store keeps its place in time', () => {
    const steer = message('m3', 'user', 'faster', '{"kind":"steer"}');
    const rows = conversationRows([message('a1', 'assistant'), steer], { a1: view('a1', [text('Done')]) }, {});
    expect(rows.map((r) => r.kind)).toEqual(['assistant', 'steer']);
  });

  it.each([
    ['after a step block', [text('a'), step('s1')], [{ assistantId: 'x', blockCount: 2, textLength: -1 }], [[text('a'), step('s1')], []]],
    ['before anything', [text('ab')], [{ assistantId: 'x', blockCount: 0, textLength: -1 }], [[], [text('ab')]]],
    [
      'two steers in one text block',
      [text('abcdef')],
      [
        { assistantId: 'x', blockCount: 1, textLength: 2 },
        { assistantId: 'x', blockCount: 1, textLength: 4 },
      ],
      [[text('ab')], [text('cd')], [text('ef')]],
    ],
    ['a mark past the end', [text('ab')], [{ assistantId: 'x', blockCount: 5, textLength: 9 }], [[text('ab')], []]],
  ])('splits %s', (_, blocks, marks, parts) => {
    expect(splitBlocks(blocks, marks)).toEqual(parts);
  });
});

describe('composed text', () => {
  it.each([
    ['  fix it \n', [], 'fix it'],
    ['fix it', ['/r/a.ts', '/r/b.ts'], 'fix it\n\nUser-selected attachment paths:\n- /r/a.ts\n- /r/b.ts'],
    ['   ', [], ''],
    ['', ['/r/a.ts'], 'User-selected attachment paths:\n- /r/a.ts'],
  ])('%j with %j', (draft, paths, expected) => {
    expect(composeMessage(draft, paths)).toBe(expected);
  });
});

describe('run events and active tools', () => {
  it('reads each payload as JSON and an unreadable one as absent', () => {
    const events = shownRunEvents([
      { id: 'e1', run_id: 'r', sequence: 1, event_type: 'run.queued', payload: '{"type":"run.queued"}', created_at: 't' },
      { id: 'e2', run_id: 'r', sequence: 2, event_type: 'x', payload: '{broken', created_at: 't' },
    ]);
    expect(events.map((e) => e.payload)).toEqual([{ type: 'run.queued' }, null]);
  });

  it('labels running steps by kind, each label once, with the detail apart', () => {
    const blocks = [
      { ...step('1'), command: 'make' },
      step('2'),
      step('3', 'webSearch'),
      step('4', 'mcpToolCall'),
      step('5', 'dynamicToolCall'),
      step('6', 'commandExecution', 'completed'),
      step('7', 'commandExecution', 'Running'),
      step('8', 'somethingElse'),
      { ...step('9'), type: 'text' },
    ];
    expect(activeToolLabels(blocks)).toEqual(['Running command', 'Searching the web', 'Using a tool']);
    expect(activeTools(blocks.slice(0, 1))).toEqual([{ label: 'Running command', detail: 'make' }]);
    expect(activeToolLabels([step('1', 'fileChange', 'completed')])).toEqual([]);
  });
});

describe('the rows a long conversation puts into the page', () => {
  const user = (id: string) => ({ kind: 'user', key: id, message: { id } }) as ConversationRow;
  const answer = (id: string, part: number) => ({ kind: 'assistant', key: `${id}:${part}`, view: { messageId: id } }) as ConversationRow;
  const rows = [user('u1'), answer('a1', 0), user('s1'), answer('a1', 1), user('u2'), answer('a2', 0)];
  it.each([
    ['a chat just opened: its last page', null, 2, 4],
    ['a short chat: every row', null, 10, 0],
    ['held by the message of its first row, as rows come in at the end', 'u2', 2, 4],
    ['an answer in parts: from its first part', 'a1', 2, 1],
    ['a message cut back: the last page again', 'gone', 2, 4],
  ])('%s', (_, first, page, expected) => expect(windowStart(rows, first, page)).toBe(expected));
});
