// Signing in with an e-mail code against a loopback account service, staying signed in across a restart
// with the same data folder and keyring, signing out; and a program without an account service, which
// opens on its home page.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, removeFolder, waitFor } from '../lib/driver.mjs';
import { startAccountService } from '../../tests/peers/account_service.mjs';

let peer;
let home;
let session;

before(async () => {
  peer = await startAccountService({ requireBotCheck: true });
  home = mkdtempSync(join(tmpdir(), 'elvora-e2e-account-'));
});

after(async () => {
  await session?.stop();
  await peer?.close();
  removeFolder(home);
});

// One data folder and keyring for every start of the program in the journey.
const accountEnv = () => ({
  XDG_DATA_HOME: home,
  XDG_CONFIG_HOME: join(home, 'config'),
  SECRET_FILE_TEST_PATH: join(home, 'keyring'),
  ELVORA_ACCOUNT_URL: peer.url,
  ELVORA_ACCOUNT_KEY: peer.key,
  ELVORA_BOT_CHECK_SCRIPT_URL: peer.botCheckScriptUrl,
  ELVORA_BOT_CHECK_SITE_KEY: peer.siteKey,
});

async function start(env) {
  session = await Session.start({ env });
  await session.waitForMaximizedMain();
  return session;
}

// Ends the program; the session's stop waits until it is gone, so the next start is not handed over to it.
async function stop() {
  await session.stop();
  session = null;
}

const find = (css) => session.waitForElement(css);
const findButton = (text) => session.waitForElement(`//button[normalize-space(.)="${text}"]`, { using: 'xpath' });

const type = async (css, text) => session.type(await find(css), text);
const click = async (id) => session.click(id);
const shellState = () =>
  session.execute(`
    if (document.querySelector('.login-screen')) return 'sign-in';
    const shell = document.querySelector('.app-shell');
    if (!shell) return 'none';
    return shell.textContent.includes('Loading…') ? 'loading' : 'page';`);

async function waitForShell(state) {
  await waitFor(`the shell to show ${state}`, async () => (await shellState()) === state);
}

test('signs in with an e-mailed code and stays signed in after a restart', async () => {
  await start(accountEnv());
  await waitForShell('sign-in');
  // Sending waits for the bot-check widget, which the peer's script renders into the card.
  await find('.bot-check [data-botcheck]');

  await type('input[type=email]', 'ada@example.com');
  await click(await findButton('Send code'));
  await waitFor('the code step', async () =>
    session.execute(`return document.body.textContent.includes('Check your email');`),
  ).catch(async (error) => {
    const page = await session.execute('return document.body.innerText;');
    throw new Error(`${error.message}; the page shows: ${page.replace(/\s+/g, ' ')}; requests: ${JSON.stringify(await peer.log())}`);
  });
  // The resend button counts down from 60 s; a loaded machine may show a later second.
  const resend = await session.waitForElement('//button[starts-with(normalize-space(.), "Resend in ")]', { using: 'xpath' });
  assert.ok(resend);

  // The code request carried the token of a passed bot check; the peer refuses any other.
  const sent = (await peer.log()).find((c) => c.path === '/v1/sign-in/code');
  assert.match(sent.botCheckToken, new RegExp(`^passed\\.${peer.siteKey}\\.`));
  const code = await peer.codeFor('ada@example.com');
  assert.match(code, /^\d{6}$/);
  await type('input[inputmode=numeric]', code);
  await click(await findButton('Verify'));
  await waitForShell('page');

  await stop();
  const calls = (await peer.log()).length;
  await start(accountEnv());
  await waitForShell('page');
  assert.equal((await peer.log()).slice(calls).filter((c) => c.path.startsWith('/v1/sign-in')).length, 0);
});

test('signs out through the settings menu, also for the next start', async () => {
  assert.ok(session, 'signed in by the journey above');
  await click(await find('button[aria-label="Account settings"]'));
  await click(await findButton('Sign out'));
  await waitForShell('sign-in');
  assert.ok((await peer.log()).some((c) => c.path === '/v1/sign-out'));

  await stop();
  await start(accountEnv());
  await waitForShell('sign-in');
  await stop();
});

test('without an account service the home page appears at once', async () => {
  await start({ ELVORA_ACCOUNT_URL: '', ELVORA_ACCOUNT_KEY: '', ELVORA_BOT_CHECK_SCRIPT_URL: '' });
  await waitForShell('page');
  const sawSignIn = await session.execute(`return !!document.querySelector('.login-screen');`);
  assert.equal(sawSignIn, false);
  await stop();
});
