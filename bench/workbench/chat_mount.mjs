// A Workbench chat of 2,000 messages (1,000 questions, 1,000 Markdown answers with their runs) opening in
// the real program: from the panel's mount to its last message painted in Markdown, beside
// `get_workbench_messages` of the same chat alone through the page's bridge in the same run, and beside
// the target of 400 ms; then the rows in the page at that moment, and that scrolling up reaches the first
// message. The messages are written into the program's database while its canvas is closed.
//   node bench/workbench/chat_mount.mjs   (BENCH_MESSAGES sets the number of messages, default 2000;
//                                           BENCH_ROUNDS the rounds, default 5)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { waitFor } from '../../e2e/lib/driver.mjs';
import { canvasPage, startAtHome } from '../../e2e/lib/canvas.mjs';
import { inPanel, newRepo, placeWorkbench } from '../../e2e/lib/workbench.mjs';
import { fmt, ratio, stats } from '../support/stats.mjs';
import { TIMED_COMMAND } from '../support/timed_command.mjs';

const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 2000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const TARGET_MS = 400;
const work = mkdtempSync(join(tmpdir(), 'elvora-bench-chat-'));

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
const answer = (i) =>
  `Answer **${i}**: the change is in \`src/file${i}.ts\`.\n\n- first point\n- second point\n\n` +
  '```ts\nexport const value = ' + i + ';\n```\n\nSee [the notes](https://example.com/notes).';

// The chat's rows as SQL: a question and its answer per pair, each answer with a completed run.
function chatSql(workbenchId, chatId, key) {
  const lines = ['BEGIN;'];
  for (let i = 0; i < MESSAGES / 2; i++) {
    const at = (n) => quote(`2024-01-01T00:00:00.${String(2 * i + n).padStart(6, '0')}+00:00`);
    const user = `u-${i}`;
    const assistant = `a-${i}`;
    const run = `r-${i}`;
    const metadata = JSON.stringify({ blocks: [{ text: answer(i), type: 'text' }], runId: run, status: 'completed', summary: 'Done' });
    lines.push(
      `INSERT INTO workbench_messages (id, chat_id, role, content, metadata, created_at) VALUES (${quote(user)}, ${quote(chatId)}, 'user', ${quote(`Question ${i}`)}, NULL, ${at(0)});`,
      `INSERT INTO workbench_messages (id, chat_id, role, content, metadata, created_at) VALUES (${quote(assistant)}, ${quote(chatId)}, 'assistant', ${quote(answer(i))}, ${quote(metadata)}, ${at(1)});`,
      `INSERT INTO workbench_runs (id, workbench_id, workspace_key, chat_id, user_message_id, assistant_message_id, provider, prompt, status, session_id, summary, created_at, updated_at)
         VALUES (${quote(run)}, ${quote(workbenchId)}, ${quote(key)}, ${quote(chatId)}, ${quote(user)}, ${quote(assistant)}, 'codex', ${quote(`Question ${i}`)}, 'completed', NULL, 'Done', ${at(1)}, ${at(1)});`,
    );
  }
  lines.push('COMMIT;');
  return lines.join('\n');
}

// Records, in the page, when the panel mounts and when its last message is on screen, one frame after it
// appears (painted).
const WATCH = `
  const [panel, last] = arguments;
  window.__chatTimes = {};
  const look = () => {
    const now = performance.now();
    if (window.__chatTimes.mount === undefined && document.querySelector(panel)) window.__chatTimes.mount = now;
    if (window.__chatTimes.seen === undefined && document.querySelector(last)) {
      window.__chatTimes.seen = now;
      window.__chatWatch.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window.__chatTimes.painted = performance.now()), 0));
    }
  };
  window.__chatWatch = new MutationObserver(look);
  window.__chatWatch.observe(document.body, { childList: true, subtree: true });`;

async function run() {
  const repo = newRepo(join(work, 'repo'));
  const data = join(work, 'data');
  const session = await startAtHome({ env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(data, 'config') } });
  const page = canvasPage(() => session);
  try {
    const ideaId = await page.createCanvas('Long chat');
    const id = await placeWorkbench(session);
    const linked = await session.invoke('relink_workbench', { id, folderPath: repo });
    if (!linked.ok) throw new Error(linked.error);
    const chat = await session.invoke('create_workbench_chat', { workbenchId: id, title: 'Long chat' });
    if (!chat.ok) throw new Error(chat.error);
    const stored = await session.invoke('update_workbench_ui_state', { id, uiState: { ...linked.value.ui_state, selectedChatId: chat.value.id } });
    if (!stored.ok) throw new Error(stored.error);
    await page.saved();
    await page.closeCanvas();
    const sql = join(work, 'chat.sql');
    writeFileSync(sql, chatSql(id, chat.value.id, linked.value.workspace_key));
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', join(data, 'elvora', 'ideas.db'), `.read ${sql}`]);

    const panel = inPanel(id, '');
    const last = inPanel(id, `.assistant-reply[data-message-id="a-${MESSAGES / 2 - 1}"] .markdown pre`);
    const mounted = [];
    const alone = [];
    let rendered = 0;
    for (let round = 0; round < ROUNDS; round++) {
      await session.execute(WATCH, [panel.trim(), last]);
      await page.openCard(ideaId);
      const times = await waitFor('the last message painted', async () => {
        const t = await session.execute('return window.__chatTimes;');
        return t.painted !== undefined && t.mount !== undefined ? t : null;
      }, { timeoutMs: 120000 });
      mounted.push(times.painted - times.mount);
      rendered = await session.execute('return document.querySelectorAll(arguments[0]).length;', [inPanel(id, '.conversation > [data-message-id]')]);
      if (round === ROUNDS - 1) {
        await waitFor('the first message, scrolled up to', () =>
          session.execute('const c = document.querySelector(arguments[0]); c.scrollTop = 0; return !!c.querySelector(\'[data-message-id="u-0"]\');', [inPanel(id, '.conversation')]),
          { timeoutMs: 120000 },
        );
      }
      const answered = await session.executeAsync(TIMED_COMMAND, ['get_workbench_messages', { chatId: chat.value.id }]);
      if (!answered.ok || answered.value?.length !== MESSAGES) throw new Error('get_workbench_messages failed');
      alone.push(answered.ms);
      await page.closeCanvas();
    }
    return { mounted: stats(mounted), alone: stats(alone), rendered };
  } finally {
    await session.stop();
  }
}

try {
  const { mounted, alone, rendered } = await run();
  console.log(
    `workbench chat of ${MESSAGES} messages, panel mount to the last message painted (${ROUNDS} rounds): ${fmt(mounted)}; ` +
      `get_workbench_messages alone ${fmt(alone)}; ratio of medians ${ratio(mounted.p50, alone.p50)}; ` +
      `target ${TARGET_MS} ms (median ${mounted.p50 <= TARGET_MS ? 'within' : 'over'} it); ${rendered} of ${MESSAGES} messages in the page at first, ` +
      'the first reached by scrolling up',
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
