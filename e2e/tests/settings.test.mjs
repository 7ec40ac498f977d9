// The settings menu of the home page: a diagnostics switch reaches the native settings file, a hint shows
// beside its switch even when the pointer was there before the view opened, a recorded capture shortcut
// is saved and registered, and a problem report reaches the crash-report collector with the
// troubleshooting log only when the user ticks it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startCrashCollector } from '../../tests/peers/crash_collector.mjs';
import { Session, visibleWindows, waitFor, xdotool } from '../lib/driver.mjs';

const LOG_MARKER = 'e2e marker: the sync failed';
let collector;
let session;

before(async () => {
  collector = await startCrashCollector();
  session = await Session.start({ env: { ELVORA_FRONTEND_CRASH_REPORT_DSN: collector.dsn } });
  await session.waitForMaximizedMain();
  await waitFor('the profile widget', () => findAll('css selector', 'button[aria-label="Account settings"]').then((e) => e.length > 0));
});

after(async () => {
  await session?.stop();
  await collector?.close();
});

const findAll = (using, value) => session.elementIds(using, value);

// The one visible element matching, waited for.
async function find(using, value) {
  return waitFor(`${using} ${value}`, async () => {
    for (const id of await findAll(using, value)) {
      if (await session.request('GET', `/element/${id}/displayed`)) return id;
    }
    return null;
  });
}

const byText = (text, tag = 'button') => find('xpath', `//${tag}[normalize-space()=${JSON.stringify(text)}]`);
const click = async (id) => session.click(id);
const clickText = async (text) => click(await byText(text));
const textOf = (id) => session.request('GET', `/element/${id}/text`);
const pageText = () => session.execute('return document.body.innerText;');

async function openMenuAt(entry) {
  const menuOpen = await findAll('css selector', '.settings-menu');
  if (menuOpen.length > 0) await click(await find('css selector', 'button[aria-label="Close account settings"]'));
  await click(await find('css selector', 'button[aria-label="Account settings"]'));
  await clickText(entry);
}

// Presses the keys together and lets them go, as a user does, through WebDriver's own input.
async function chord(...keys) {
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
  await session.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
  await session.request('DELETE', '/actions');
}

test('a diagnostics switch is followed by the native diagnostics settings', async () => {
  await openMenuAt('Privacy & Diagnostics');
  const analytics = await find('xpath', "//button[@role='switch'][normalize-space()='Usage analytics']");
  assert.equal(await session.request('GET', `/element/${analytics}/attribute/aria-checked`), 'false');
  await click(analytics);
  const file = join(session.dataHome, 'elvora', 'diagnostics-settings.json');
  const stored = await waitFor('the native settings file', () => {
    const settings = JSON.parse(readFileSync(file, 'utf8'));
    return settings.usageAnalytics === true ? settings : null;
  });
  assert.deepEqual(stored, { usageAnalytics: true, automaticErrorReports: false, localTroubleshootingLog: true });
  assert.equal(await session.request('GET', `/element/${analytics}/attribute/aria-checked`), 'true');

  // The pointer rests on the switch: its hint shows whole, beside the menu, over none of its controls.
  const placement = await waitFor('the hint beside its switch', () =>
    session.execute(`
      const row = [...document.querySelectorAll('.settings-menu .switch-row')].find((r) => r.textContent.includes('Usage analytics'));
      const tip = row.closest('.hint-host').querySelector('[role=tooltip]');
      if (getComputedStyle(tip).visibility !== 'visible') return null;
      const t = tip.getBoundingClientRect();
      const menu = document.querySelector('.settings-menu').getBoundingClientRect();
      return { whole: t.left >= 0 && t.top >= 0 && t.right <= innerWidth && t.bottom <= innerHeight, besideMenu: t.left >= menu.right || t.right <= menu.left };`),
  );
  assert.deepEqual(placement, { whole: true, besideMenu: true });
});

test('a hint under a pointer that rests as its view opens shows beside its switch', async () => {
  // Where the switch sits once its view is open; the main view goes back in front of it.
  await openMenuAt('Privacy & Diagnostics');
  const row = await find('xpath', "//button[@role='switch'][normalize-space()='Usage analytics']");
  const box = await session.request('GET', `/element/${row}/rect`);
  await click(await find('css selector', '.settings-menu .back'));
  await waitFor('the main view', () => session.execute('return !document.querySelector(".settings-menu .switch-row");'));

  // The pointer goes there first, then the view opens from the keyboard with the pointer left still.
  const point = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  await session.request('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: 'viewport', duration: 0, ...point }] }],
  });
  await session.execute(`[...document.querySelectorAll('.settings-menu button')].find((b) => b.textContent.trim() === 'Privacy & Diagnostics').focus();`);
  await chord('\uE007');
  const placement = await waitFor('the hint of the switch under the pointer', () =>
    session.execute(`
      const row = [...document.querySelectorAll('.settings-menu .switch-row')].find((r) => r.textContent.includes('Usage analytics'));
      const host = row?.closest('.hint-host');
      const tip = host?.querySelector('[role=tooltip]');
      if (!tip || getComputedStyle(tip).visibility !== 'visible' || getComputedStyle(tip).opacity !== '1') return null;
      const t = tip.getBoundingClientRect();
      const menu = document.querySelector('.settings-menu').getBoundingClientRect();
      return { level: Math.abs(t.top - Math.max(8, host.getBoundingClientRect().top)) < 1, besideMenu: t.left >= menu.right || t.right <= menu.left };`),
  );
  assert.deepEqual(placement, { level: true, besideMenu: true });
});

test('a recorded capture shortcut is saved, registered and brings up the capture window', async () => {
  await openMenuAt('Shortcuts Ctrl + Shift + I');
  await clickText('Record');
  await byText('Recording...');
  const CONTROL = '\uE009';
  const ALT = '\uE00A';
  await chord(CONTROL, ALT, 'k');
  const chips = await findAll('css selector', '.chip');
  assert.deepEqual(await Promise.all(chips.map(textOf)), ['Ctrl', 'Alt', 'K']);
  await clickText('Save');
  await waitFor('the saved notice', async () => (await pageText()).includes('Capture shortcut updated.'));

  const status = await session.invoke('get_capture_shortcut');
  assert.deepEqual(status.value, { shortcut: 'Ctrl+Alt+K', registered: true, error: null });
  const row = await session.execute(
    `const label = [...document.querySelectorAll('.settings-menu .line-label')].find((e) => e.textContent === 'Capture');
     return label?.nextElementSibling?.textContent ?? null;`,
  );
  assert.equal(row, 'Ctrl + Alt + K');

  assert.equal(visibleWindows('Capture').length, 0);
  xdotool('key', 'ctrl+alt+k');
  await waitFor('a visible capture window', () => visibleWindows('Capture').length > 0);
  await session.switchToLabel('capture');
  await session.invoke('plugin:window|hide');
  await session.switchToLabel('main');
});

test('a problem report carries the troubleshooting log only when it is ticked', async () => {
  await session.execute(
    `localStorage.setItem('elvora-troubleshooting-log', JSON.stringify([{
       timestamp: new Date().toISOString(), level: 'error', source: 'frontend',
       message: arguments[0], appVersion: '1.0.0', os: 'Linux' }]));`,
    [LOG_MARKER],
  );

  const send = async (message, includeLog) => {
    await openMenuAt('Help');
    await clickText('Report a problem');
    const box = await find('css selector', 'textarea[aria-label="Message"]');
    await session.type(box, message);
    if (includeLog) await click(await find('css selector', '.include-log input'));
    const before = collector.reports.length;
    await clickText('Send');
    const report = await collector.waitForReport((_report, index) => index >= before, 15000);
    await waitFor('the sent notice', async () => (await pageText()).includes('Report sent.'));
    await byText('Report a problem');
    return report;
  };

  const plain = await send('Nothing syncs (plain)', false);
  assert.equal(plain.client, 'elvora-frontend');
  assert.equal(plain.event.message, 'Elvora user problem report');
  assert.deepEqual(plain.event.tags, { manual_report: 'true', report_kind: 'problem' });
  assert.deepEqual(plain.event.contexts.report, { message: 'Nothing syncs (plain)', includeLog: false });
  assert.equal(plain.event.contexts.local_troubleshooting_log, undefined);

  const withLog = await send('Nothing syncs (with log)', true);
  assert.deepEqual(withLog.event.contexts.report, { message: 'Nothing syncs (with log)', includeLog: true });
  const entries = withLog.event.contexts.local_troubleshooting_log.entries;
  assert.ok(entries.some((entry) => entry.message === LOG_MARKER), JSON.stringify(entries));
  assert.deepEqual(collector.refused, []);
});
