// Workmate's browser verbs on a real tile: a tile placed from the resources panel loads a loopback form,
// and the model's calls read its text, type into it, click, press a key, scroll and upload a file, each
// after the user's approval. What reached the page is read from the page itself; the app page must see
// none of the keys.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, sleep, waitFor, xdotool } from '../lib/driver.mjs';
import { createCanvas, startAtHome } from '../lib/canvas.mjs';
import { startBrowserSite } from '../../tests/peers/browser_site.mjs';
import { openaiEvents as openai, startModelService } from '../../tests/peers/model_service.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-workmate-browser-e2e-'));
let session;
let peer;
let site;

before(async () => {
  peer = await startModelService();
  site = await startBrowserSite();
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config'), ELVORA_CLOUD_API_URL: peer.url } });
});

after(async () => {
  await session?.stop();
  await peer?.close();
  await site?.close();
  removeFolder(dataHome);
});

const js = (script, args = []) => session.execute(script, args);
const click = async (css) => session.click(await session.waitForElement(css));
const tile = '.canvas-surface > .browser-structure';

async function send(text) {
  const field = await session.waitForElement('.workmate-panel textarea');
  await session.type(field, text);
  await session.request('POST', `/element/${field}/value`, { text: '\uE007' });
}

const panelText = () => js('return document.querySelector(".workmate-panel").textContent;');
const idle = () => waitFor('the answer to end', () => js('return !document.querySelector(".workmate-panel .live");'));
/** The tool results the model received with its latest request. */
const toolOutputs = () =>
  (peer.requests.at(-1)?.body.input ?? []).filter((item) => item.type === 'function_call_output').map((item) => [item.call_id, String(item.output)]);

async function approve(count) {
  const title = count === 1 ? 'Workmate wants to use 1 tool' : `Workmate wants to use ${count} tools`;
  await waitFor(`the approval card for ${count}`, () => js('return document.querySelector(".workmate-panel .approval-title")?.textContent ?? null;').then((t) => t === title));
  await click('.workmate-panel .approve');
}

test('browser verbs act on a real tile: page text, typing, a click, a key, a scroll and an upload reach its page only', async () => {
  await createCanvas(session, 'Orders');

  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Google Chrome"]');
  await waitFor('the tile', () => js('return !!document.querySelector(arguments[0]);', [tile]));
  // The address typed by the user gives the tile its local access to the loopback site.
  const field = await session.waitForElement(`${tile} .browser-url-input`);
  await session.click(field);
  await js('document.querySelector(arguments[0] + " .browser-url-input").value = "";', [tile]);
  await session.request('POST', `/element/${field}/value`, { text: `${site.origin}/form\uE007` });
  await waitFor('the form page', () => site.requests('/form').length >= 1);
  const id = await js('return document.querySelector(arguments[0]).dataset.structureId;', [tile]);
  const label = await waitFor('the tile web view', async () => {
    const views = (await session.invoke('plugin:webview|get_all_webviews')).value ?? [];
    return views.find((view) => view.label.startsWith('bw-'))?.label ?? null;
  });
  const page = async () => {
    const reply = await session.invoke('browser_eval_with_result', { label, js: "document.getElementById('state')?.textContent || 'null'" });
    if (!reply.ok) return null;
    // The script's text comes back as a JSON string.
    const text = JSON.parse(reply.value);
    return typeof text === 'string' ? JSON.parse(text) : text;
  };

  await click('.workmate-button');
  await waitFor('the panel', () => js('return !!document.querySelector(".workmate-panel textarea");'));
  peer.answerNext('openai', { events: openai([{ tool: 'browser_read_page_text', id: 'call_text', input: { instance_id: id } }]) });
  peer.answerNext('openai', {
    events: openai([
      { tool: 'browser_type', id: 'call_type', input: { instance_id: id, selector: '#name', text: 'Ada "Lovelace"' } },
      { tool: 'browser_click', id: 'call_click', input: { instance_id: id, selector: '#go' } },
      { tool: 'browser_key_press', id: 'call_key', input: { instance_id: id, key: 'Escape' } },
      { tool: 'browser_scroll', id: 'call_scroll', input: { instance_id: id, direction: 'down', amount: 400 } },
    ]),
  });
  peer.answerNext('openai', { events: openai([{ tool: 'browser_upload_file', id: 'call_upload', input: { instance_id: id, selector: '#f' } }]) });
  peer.answerNext('openai', { events: openai(['Sent.']) });
  await send('Fill in the form');
  // From here on no key is the user's: any that reaches the app page instead of the tile's is counted.
  await js('window.__appKeys = []; addEventListener("keydown", (e) => window.__appKeys.push(e.key), true);');

  // Sending the page's text to the model is asked first; the answer carries the page as it loaded.
  await waitFor('the approval card', () => js('return !!document.querySelector(".workmate-panel .approve");'));
  assert.match(await panelText(), /This sends visible text from the browser tile/);
  await approve(1);
  await waitFor('the second request', () => peer.requests.length >= 2);
  assert.match(JSON.stringify(toolOutputs()), /Order form/);

  await approve(4);
  await waitFor('the third request', () => peer.requests.length >= 3);
  const outputs = Object.fromEntries(toolOutputs());
  const seen = await page();
  for (const call of ['call_type', 'call_click', 'call_key', 'call_scroll']) assert.match(outputs[call] ?? '', /"ok":true|scrollY/, `${call}: ${outputs[call]}`);
  assert.equal(seen.name, 'Ada "Lovelace"', JSON.stringify(seen));
  assert.equal(seen.sent, 'Ada "Lovelace"', JSON.stringify(seen));
  assert.deepEqual(seen.keys, [...'Ada "Lovelace"', 'Escape'], JSON.stringify(seen));
  assert.ok(seen.scrollY > 0, JSON.stringify(seen));
  assert.deepEqual(await js('return window.__appKeys;'), []);

  // The upload lets the user pick the file in the system's file dialog.
  const file = join(dataHome, 'order.txt');
  writeFileSync(file, 'twelve bytes');
  await approve(1);
  const dialog = await waitFor('the file dialog', () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', 'Choose file to upload').trim().split('\n')[0] || null;
    } catch {
      return null;
    }
  });
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--window', dialog, 'ctrl+l');
  await sleep(300);
  xdotool('type', '--delay', '20', file);
  // The location entry's completion may take the first Return: press it until the page has the file.
  await waitFor('the file in the page', async () => {
    if ((await page())?.files === 'order.txt:12') return true;
    try {
      xdotool('windowfocus', '--sync', dialog);
      xdotool('key', 'Return');
    } catch {} // gone meanwhile
    await sleep(500);
    return (await page())?.files === 'order.txt:12';
  });
  await idle();
  await waitFor('the answer', () => js('return document.querySelector(".workmate-panel .messages").textContent.includes("Sent.");'));
});
