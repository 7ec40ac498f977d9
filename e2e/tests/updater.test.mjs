// The program updates its own executable: the check finds the offered version; a package whose signature
// does not verify leaves the program file as it was; a verified one replaces it. The program runs from a
// copy of the built binary, so the build itself is never replaced.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { startUpdateFeed } from '../../tests/peers/update_feed.mjs';

const built = process.env.ELVORA_BINARY ?? join(resolve(import.meta.dirname, '..', '..'), 'build', 'release', 'src', 'main', 'elvora');
const folder = mkdtempSync(join(tmpdir(), 'elvora-update-'));
const program = join(folder, 'elvora');
copyFileSync(built, program);
chmodSync(program, 0o755);
process.env.ELVORA_BINARY = program;
// The driver reads the program's path when it loads: only after it is set above.
const { Session, removeFolder } = await import('../lib/driver.mjs');

const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
const newProgram = Buffer.from('#!/bin/sh\necho "Elvora 1.2.0"\n'.repeat(2000));
let feed;
let session;

before(async () => {
  feed = await startUpdateFeed({ version: '1.2.0', package: newProgram, signature: 'bad' });
  session = await Session.start({ env: { ELVORA_UPDATER_ENDPOINT: feed.endpoint, ELVORA_UPDATER_PUBKEY: feed.pubkey } });
  await session.switchToLabel('main');
  await session.execute(`
    window.__updateEvents = [];
    document.addEventListener('elvora:channel', (e) => {
      const { channel, message } = JSON.parse(e.detail);
      if (channel === 424242) window.__updateEvents.push(message);
    });`);
});

after(async () => {
  try {
    await session?.stop();
  } finally {
    await feed?.close();
    removeFolder(folder);
  }
});

test('the check finds the offered version', async () => {
  const reply = await session.invoke('plugin:updater|check');
  assert.equal(reply.ok, true, reply.error);
  assert.deepEqual(
    { ...reply.value, rid: typeof reply.value.rid },
    { rid: 'number', currentVersion: '1.0.0', version: '1.2.0', date: '2026-12-01T10:00:00Z', body: 'Faster start-up.' },
  );
});

test('a package whose signature does not verify leaves the program file unchanged', async () => {
  const before = sha256(program);
  const { value: offer } = await session.invoke('plugin:updater|check');
  const reply = await session.invoke('plugin:updater|download_and_install', { rid: offer.rid, onEvent: { __channel: 1 } });
  assert.deepEqual(reply, { id: reply.id, ok: false, error: "The update failed verification: the package's signature does not verify" });
  assert.equal(sha256(program), before);
});

test('a verified package replaces the program file', async () => {
  feed.set({ signature: 'good' });
  const { value: offer } = await session.invoke('plugin:updater|check');
  const reply = await session.invoke('plugin:updater|download_and_install', { rid: offer.rid, onEvent: { __channel: 424242 } });
  assert.equal(reply.ok, true, reply.error);
  assert.equal(reply.value, null);
  assert.deepEqual(readFileSync(program), newProgram);
  assert.equal(statSync(program).mode & 0o777, 0o755);

  const events = await session.execute('return window.__updateEvents;');
  assert.deepEqual(events[0], { event: 'Started', data: { contentLength: newProgram.length } });
  assert.deepEqual(events.at(-1), { event: 'Finished' });
  const received = events.slice(1, -1).reduce((sum, e) => (assert.equal(e.event, 'Progress'), sum + e.data.chunkLength), 0);
  assert.equal(received, newProgram.length);
  // The program still runs from the file it started from.
  assert.equal((await session.invoke('ping')).value, 'pong');
});
