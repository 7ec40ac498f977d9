// Twenty thousand ideas stored before the start are scrolled, searched, grouped, sorted, opened, selected
// and moved, with only the cards in view drawn; the chosen sort is kept after a restart. An idea created
// through the bridge is listed, its attachment is served by the asset scheme, and deleting it removes it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Session, removeFolder, waitFor } from '../lib/driver.mjs';
import { onDataHome, seedIdeas } from '../lib/seed.mjs';

// A 1 x 1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
// Idea k is in "Group (k mod 4)", or ungrouped when that is 0; every 500th is a canvas (all ungrouped).
const COUNT = 20000;
const GROUPS = 3;
const CANVAS_EVERY = 500;
const ROW_PITCH = 230 + 24;

let session;
const dataHome = seedIdeas({ count: COUNT, groups: GROUPS, canvasEvery: CANVAS_EVERY });

async function start() {
  session = await Session.start({ env: onDataHome(dataHome) });
  await session.switchToLabel('main');
  await waitFor('the home page', () => session.execute('return !!document.querySelector(".dashboard");'));
}

before(start);

after(async () => {
  await session?.stop();
  removeFolder(dataHome);
});

const js = (script, args = []) => session.execute(script, args);
const click = async (css) => session.click(await session.waitForElement(css));
async function clickText(css, text) {
  const id = await waitFor(`${css} "${text}"`, async () => {
    for (const element of await session.elementIds('css selector', css))
      if ((await session.request('GET', `/element/${element}/text`)).trim() === text) return element;
    return null;
  });
  await session.click(id);
}

// The drawn cards: their idea number, where the grid puts them and how many columns it has.
const drawn = () =>
  js(`const grid = document.querySelector('.ideas-grid');
    const columns = getComputedStyle(grid).gridTemplateColumns.split(' ').length;
    // A shell drawn empty while the grid skims past is left out.
    const cards = [...grid.querySelectorAll('.idea-card-shell')].filter((shell) => shell.querySelector('.note-text, .space-title')).map((shell) => {
      const style = getComputedStyle(shell);
      const text = shell.querySelector('.note-text, .space-title').textContent;
      return { k: Number(text.match(/Seed (?:idea|canvas) (\\d+)/)[1]), index: (Number(style.gridRowStart) - 1) * columns + Number(style.gridColumnStart) - 1 };
    });
    return { columns, cards, scrollTop: grid.scrollTop, height: grid.clientHeight, scrollHeight: grid.scrollHeight };`);

// Scrolls the grid and waits until the cards of the new view are drawn.
async function scrollGridTo(top) {
  await js('document.querySelector(".ideas-grid").scrollTop = arguments[0];', [top]);
  return waitFor(`the cards drawn at ${top}px`, async () => {
    const view = await drawn();
    const firstRow = Math.floor(view.scrollTop / ROW_PITCH);
    return view.cards.some((card) => Math.floor(card.index / view.columns) === firstRow) ? view : null;
  });
}

const totalShown = () => js('return document.querySelector(".tabs-toolbar .total")?.textContent.trim() ?? null;');
const badges = () => js('return [...document.querySelectorAll(".tabs-toolbar .tab")].map((t) => [t.querySelector(".tab-name").textContent, t.querySelector(".badge")?.textContent ?? null]);');
const sortShown = () => js('return document.querySelector(".sort-button")?.textContent.replace(/\\s+/g, " ").trim() ?? null;');
const firstCardText = () => js('return document.querySelector(".ideas-grid .idea-card-shell")?.querySelector(".note-text, .space-title").textContent ?? null;');

test('twenty thousand stored ideas are scrolled, searched, grouped, sorted, opened and moved', async () => {
  await waitFor('every idea listed', async () => (await totalShown()) === `${COUNT} ideas`);
  assert.deepEqual(await badges(), [['Ungrouped', '5000'], ['Group 1', '5000'], ['Group 2', '5000'], ['Group 3', '5000']]);

  // Newest first: the Ungrouped tab holds k = 20000, 19996, ... 4, each drawn in its own place.
  const ungrouped = (index) => COUNT - 4 * index;
  const top = await drawn();
  assert.ok(top.cards.length < 200, `${top.cards.length} cards drawn`);
  assert.equal(top.scrollHeight, Math.ceil(5000 / top.columns) * ROW_PITCH);
  for (const card of top.cards) assert.equal(card.k, ungrouped(card.index));
  assert.equal(await firstCardText(), `Seed canvas ${COUNT}`);

  const middle = await scrollGridTo(Math.floor(600 / top.columns) * ROW_PITCH);
  assert.ok(middle.cards.length < 200);
  for (const card of middle.cards) assert.equal(card.k, ungrouped(card.index));
  // The button's smooth scroll skims past the rows between and draws the last ones whole.
  await click('.grid-frame button[aria-label="Scroll to bottom"]');
  const bottom = await waitFor('the oldest card drawn whole at the end', async () => {
    const view = await drawn();
    const skimmed = await js('return document.querySelectorAll(".idea-card-shell.skimmed").length;');
    return skimmed === 0 && view.cards.some((card) => card.k === 4 && card.index === 4999) ? view : null;
  });
  for (const card of bottom.cards) assert.equal(card.k, ungrouped(card.index));

  // A card far down opens whole; the focus it had stays on it while the grid scrolls away and back.
  const far = bottom.cards.find((card) => card.k === 8);
  const farId = await js(`return [...document.querySelectorAll('.idea-card-shell')].find((s) => s.textContent.includes('Seed idea 8 '))?.dataset.ideaId;`);
  assert.ok(far && farId);
  await js('document.querySelector(`.idea-card-shell[data-idea-id="${arguments[0]}"]`).focus();', [farId]);
  await scrollGridTo(0);
  assert.equal(await js('return document.activeElement?.dataset?.ideaId ?? null;'), farId);
  await scrollGridTo(top.scrollHeight);
  await click(`.idea-card-shell[data-idea-id="${farId}"] .note-text`);
  await session.waitForElement('.editor-overlay');
  assert.match(await js('return document.querySelector(".editor-overlay .view-text").textContent;'), /^Seed idea 8 tok8x /);
  await click('.editor-overlay .back[aria-label="Close"]');
  await waitFor('the editor closed', () => js('return !document.querySelector(".editor-overlay");'));

  // Search looks through every idea: one word finds the one idea that has it, in its group's tab.
  await session.type(await session.waitForElement('.home-header input[type="search"]'), 'tok12345x');
  await waitFor('the one match counted', async () => JSON.stringify(await badges()) === JSON.stringify([['Ungrouped', '0'], ['Group 1', '1'], ['Group 2', '0'], ['Group 3', '0']]));
  await clickText('.tabs-toolbar .tab-name', 'Group 1');
  await waitFor('the match shown', async () => (await drawn()).cards.map((c) => c.k).join() === '12345');
  // Cleared on a tab that showed none, the grid comes back with only its first rows drawn.
  await clickText('.tabs-toolbar .tab-name', 'Ungrouped');
  await waitFor('no match in Ungrouped', () => js('return !!document.querySelector(".no-ideas");'));
  const search = await session.waitForElement('.home-header input[type="search"]');
  await session.request('POST', `/element/${search}/value`, { text: '\uE009a\uE000\uE003' });
  await waitFor('the search cleared', async () => (await totalShown()) === `${COUNT} ideas`);
  await waitFor('the newest card back', async () => (await firstCardText()) === `Seed canvas ${COUNT}`);
  const back = await drawn();
  assert.ok(back.cards.length < 200, `${back.cards.length} cards drawn`);

  // Another tab, then its titles in both directions (numbers compared by value).
  await clickText('.tabs-toolbar .tab-name', 'Group 2');
  await waitFor('the newest of Group 2', async () => (await firstCardText())?.startsWith(`Seed idea ${COUNT - 2} `));
  await click('.sort-button');
  await clickText('.sort-menu button', 'Ascending (A-Z)');
  await waitFor('title order', async () => (await firstCardText())?.startsWith('Seed idea 2 '));
  const ascending = await drawn();
  const byTitle = Array.from({ length: 5000 }, (_, i) => 4 * i + 2);
  for (const card of ascending.cards) assert.equal(card.k, byTitle[card.index]);
  await click('.sort-button');
  await clickText('.sort-menu button', 'Descending (Z-A)');
  await waitFor('reversed title order', async () => (await firstCardText())?.startsWith(`Seed idea ${COUNT - 2} `));

  // Select All takes every idea of the tab, drawn or not, and moves them into another group.
  await click('.ideas-grid .idea-card-shell');
  await waitFor('the editor', () => js('return !!document.querySelector(".editor-overlay");'));
  await click('.editor-overlay .back[aria-label="Close"]');
  await js(`document.querySelector('.ideas-grid .idea-card-shell').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));`);
  await waitFor('selection mode', () => js('return document.querySelector(".dashboard").classList.contains("selection-active");'));
  await click('.tabs-toolbar .select-all input');
  await click('.tabs-toolbar [title="Selection"]');
  await clickText('.tabs-toolbar .menu button', 'Move to Group');
  await clickText('.modal button', 'Group 3');
  await waitFor('Group 2 emptied', async () => (await js('return document.querySelector(".no-ideas")?.textContent ?? null;')) === 'No ideas in this group yet');
  assert.deepEqual(await badges(), [['Ungrouped', '5000'], ['Group 1', '5000'], ['Group 2', null], ['Group 3', '10000']]);
  const stored = (await session.invoke('get_all_ideas')).value;
  const groups = (await session.invoke('get_all_groups')).value;
  const third = groups.find((g) => g.name === 'Group 3').id;
  assert.equal(stored.filter((idea) => idea.group_id === third).length, 10000);
});

test('the sort chosen on the home page is the sort after a restart', async () => {
  await clickText('.tabs-toolbar .tab-name', 'Ungrouped');
  await waitFor('the chosen sort', async () => (await sortShown()) === 'Sort: Descending (Z-A)');
  await session.stop();
  await start();
  await waitFor('the sort kept', async () => (await sortShown()) === 'Sort: Descending (Z-A)');
  // Descending titles: "Seed idea 19996" is the highest note title of Ungrouped, above every canvas.
  await waitFor('every idea listed', async () => (await totalShown()) === `${COUNT} ideas`);
  await waitFor('the highest title first', async () => (await firstCardText())?.startsWith('Seed idea 19996 '));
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
