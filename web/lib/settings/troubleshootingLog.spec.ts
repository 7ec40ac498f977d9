import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn(() => Promise.resolve(null)) }));

import { setLocalTroubleshootingLog } from './settingsStore.svelte';
import {
  formatTroubleshootingLog,
  LOG_STORAGE_KEY,
  logTroubleshooting,
  readTroubleshootingLog,
  setLogAppVersion,
  type TroubleshootingEntry,
} from './troubleshootingLog';

const entry = (n: number, level = 'info'): TroubleshootingEntry =>
  ({ timestamp: `t${n}`, level, source: 's', message: `m${n}`, appVersion: '1', os: 'x' }) as TroubleshootingEntry;

const store = (value: unknown) => localStorage.setItem(LOG_STORAGE_KEY, JSON.stringify(value));

beforeEach(() => {
  localStorage.clear();
  setLocalTroubleshootingLog(true);
  setLogAppVersion(undefined);
});

describe('readTroubleshootingLog', () => {
  it.each([
    ['absent', undefined, []],
    ['not JSON', '{', []],
    ['not a list', { a: 1 }, []],
    ['unknown level dropped', [entry(1), entry(2, 'debug'), entry(3)], ['m1', 'm3']],
    ['entries missing fields dropped', [{ timestamp: 't', level: 'info', source: 's' }, entry(4)], ['m4']],
    ['150 entries read as the last 100', Array.from({ length: 150 }, (_, i) => entry(i)), null],
  ])('%s', (_name, value, messages) => {
    if (typeof value === 'string') localStorage.setItem(LOG_STORAGE_KEY, value);
    else if (value !== undefined) store(value);
    const read = readTroubleshootingLog();
    if (messages) expect(read.map((e) => e.message)).toEqual(messages);
    else expect([read.length, read[0].message, read[99].message]).toEqual([100, 'm50', 'm149']);
  });
});

describe('logTroubleshooting', () => {
  it('appends a redacted, stamped entry and keeps the last 100', () => {
    store(Array.from({ length: 150 }, (_, i) => entry(i)));
    setLogAppVersion('2.1.0');
    logTroubleshooting('frontend', 'error', new Error(`open /home/jane/x failed ${'y'.repeat(600)}`));
    const log = readTroubleshootingLog();
    expect(JSON.parse(localStorage.getItem(LOG_STORAGE_KEY) ?? '[]')).toHaveLength(100);
    const last = log.at(-1);
    expect(last).toMatchObject({ level: 'error', source: 'frontend', appVersion: '2.1.0' });
    expect(last?.message.startsWith('open [redacted-path] failed y')).toBe(true);
    expect(last?.message).toHaveLength(503);
    expect(last?.timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('stores nothing while the log setting is off', () => {
    setLocalTroubleshootingLog(false);
    logTroubleshooting('frontend', 'warn', 'x');
    expect(localStorage.getItem(LOG_STORAGE_KEY)).toBeNull();
  });
});

describe('formatTroubleshootingLog', () => {
  it.each([
    ['empty', [], 'No local troubleshooting entries.'],
    ['one line per entry', [entry(1), entry(2, 'warn')], '[t1] INFO s: m1\n[t2] WARN s: m2'],
  ])('%s', (_name, entries, text) => {
    expect(formatTroubleshootingLog(entries as TroubleshootingEntry[])).toBe(text);
  });
});
