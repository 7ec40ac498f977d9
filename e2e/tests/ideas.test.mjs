// An idea created through the bridge is listed, its attachment is served by the asset scheme, and
// deleting it removes it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Session } from '../lib/driver.mjs';

// A 1 x 1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
let session;

before(async () => {
  session = await Session.start();
  await session.switchToLabel('main');
});

after(async () => {
  await session?.stop();
});

test('an idea with text and an image round-trips through the commands and the asset scheme', async () => {
  const created = await session.invoke('create_idea', {
    content: JSON.stringify({ text: 'hello' }),
    attachments: [{ filename: 'dot.png', mimeType: 'image/png', data: `data:image/png;base64,${PNG}` }],
    groupId: null,
  });
  assert.equal(created.ok, true, created.error);
  const idea = created.value;
  assert.deepEqual(Object.keys(idea), ['id', 'content', 'group_id', 'created_at', 'updated_at', 'attachments']);
  assert.equal(idea.attachments.length, 1);
  assert.equal(idea.attachments[0].file_type, 'image');

  const listed = await session.invoke('get_all_ideas');
  assert.ok(listed.value.some((i) => i.id === idea.id));

  const loaded = await session.executeAsync(
    `const [path, done] = arguments; const img = new Image();
     img.onload = () => done([img.naturalWidth, img.naturalHeight]); img.onerror = () => done('error');
     img.src = 'asset://localhost/' + encodeURIComponent(path);`,
    [idea.attachments[0].file_path],
  );
  assert.deepEqual(loaded, [1, 1]);

  assert.equal((await session.invoke('delete_idea', { id: idea.id })).ok, true);
  const after = await session.invoke('get_all_ideas');
  assert.ok(!after.value.some((i) => i.id === idea.id));
});
