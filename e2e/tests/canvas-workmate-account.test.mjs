// Workmate on a canvas with a signed-in account: the composer's microphone records with WebKit's mock
// microphone and the loopback transcript lands at the caret, the message then sends; a refused access
// token is refreshed once and the request sent again.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, removeFolder, sleep, waitFor } from '../lib/driver.mjs';
import { canvasPage } from '../lib/canvas.mjs';
import { startAccountService } from '../../tests/peers/account_service.mjs';
import { startModelService } from '../../tests/peers/model_service.mjs';
import { startTranscriptionPeer } from '../../tests/peers/transcription.mjs';

const home = mkdtempSync(join(tmpdir(), 'elvora-e2e-workmate-account-'));
let session;
let account;
let models;
let transcription;
let cloud;

// One cloud address for both services: transcriptions to the transcription peer, the rest to the models.
function startCloud() {
  const server = createServer((req, res) => {
    const target = new URL(req.url.startsWith('/openai/v1/audio/') ? transcription.url : models.url);
    const forward = request(
      { host: target.hostname, port: target.port, path: req.url, method: req.method, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    forward.on('error', () => res.destroy());
    req.pipe(forward);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}` })));
}

before(async () => {
  account = await startAccountService();
  models = await startModelService({ accountUrl: account.url, accountKey: account.key });
  transcription = await startTranscriptionPeer({ text: 'water the basil', accountUrl: account.url, accountKey: account.key });
  cloud = await startCloud();
  session = await Session.start({
    env: {
      XDG_DATA_HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      SECRET_FILE_TEST_PATH: join(home, 'keyring'),
      ELVORA_ACCOUNT_URL: account.url,
      ELVORA_ACCOUNT_KEY: account.key,
      ELVORA_BOT_CHECK_SCRIPT_URL: '',
      ELVORA_CLOUD_API_URL: cloud.url,
    },
  });
  await session.waitForMaximizedMain();
});

after(async () => {
  await session?.stop();
  cloud?.server.close();
  await Promise.all([models?.close(), transcription?.close(), account?.close()]);
  removeFolder(home);
});

const { js, click, createCanvas } = canvasPage(() => session);
const button = (text) => session.waitForElement(`//button[normalize-space(.)="${text}"]`, { using: 'xpath' });

test('signed in, the microphone puts the transcript at the caret and the message sends', async () => {
  await session.type(await session.waitForElement('input[type=email]'), 'ada@example.com');
  await session.click(await button('Send code'));
  await waitFor('the code step', () => js(`return document.body.textContent.includes('Check your email');`));
  await session.type(await session.waitForElement('input[inputmode=numeric]'), await account.codeFor('ada@example.com'));
  await session.click(await button('Verify'));
  await waitFor('the home page', () => js('return !!document.querySelector(".dashboard");'));

  await createCanvas('Herbs');
  await click('.workmate-button');
  const field = await session.waitForElement('.workmate-panel textarea');
  await session.type(field, 'Remember to ');

  await click('.workmate-panel button[title="Start dictation"]');
  await waitFor('listening', () => js('return document.querySelector(".workmate-panel .dictation-status")?.textContent.startsWith("Listening") ?? false;'));
  await sleep(1200);
  await click('.workmate-panel button[title="Stop dictation"]');
  await waitFor('the transcript in the composer', () => js('return document.querySelector(".workmate-panel textarea").value;').then((v) => v === 'Remember to water the basil'));
  const log = await (await fetch(`${transcription.url}/test/log`)).json();
  assert.equal(log.length, 1);
  assert.ok(log[0].parts.some((p) => p.name === 'file' && p.size > 0), JSON.stringify(log[0].parts));

  // The access token is refused from now on: the request is refused once, the session refreshed, and sent again.
  await account.expireAccessTokens();
  await session.request('POST', `/element/${field}/value`, { text: '\uE007' });
  await waitFor('the answer', () => js('return document.querySelector(".workmate-panel .messages").textContent.includes("Hello.");'));
  const asked = models.requests.filter((r) => JSON.stringify(r.body).includes('Remember to water the basil'));
  assert.equal(asked.length, 2, JSON.stringify(models.requests.map((r) => r.authorization)));
  assert.notEqual(asked[0].authorization, asked[1].authorization);
  assert.ok((await account.log()).some((c) => c.path === '/v1/session/refresh'));
});
