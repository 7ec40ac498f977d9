// Workmate's panel on a canvas of 1,000 elements through the real program, in the "fast" setting: the
// loopback model service streams its answers at full speed, encoding each piece as it goes out. Printed:
// - send (the page's Enter key) to first visible text beside the service's own time from the request's
//   arrival to its first byte; their difference is the program's own share (storing the message, snapshot,
//   prompt, request, reading, drawing), medians over several sends (the first with a long answer, the
//   others short), and where that share goes;
// - rendered tokens per second of the long answer beside the service's send rate;
// - a canvas_read round trip (snapshot of the canvas, its text form and the next request) beside
//   serialising the same surface.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/workmate/canvas_panel.mjs
import { waitFor } from '../../e2e/lib/driver.mjs';
import { startAtHome } from '../../e2e/lib/canvas.mjs';
import { openaiEvents as openai, startModelService } from '../../tests/peers/model_service.mjs';
import { median, ratio } from '../support/stats.mjs';
import { openCanvas, storeBenchCanvas } from '../canvas/fixture.mjs';

const fmt = (value) => value.toFixed(1);

const ELEMENTS = Number(process.env.BENCH_ELEMENTS ?? 1000);
const TOKENS = Number(process.env.BENCH_TOKENS ?? 20000);
const SENDS = Math.max(1, Number(process.env.BENCH_SENDS ?? 5));
/** The program's own share of send to first visible text that the panel aims to stay within. */
const OWN_SHARE_AIM_MS = 100;
/** The steps the front end marks on an answer's way to the screen ("elvora:workmate-<step>"), in order. */
const STEPS = ['send', 'stored', 'snapshot', 'prompt', 'request', 'headers', 'first-text'];

const peer = await startModelService();
const session = await startAtHome({ env: { ELVORA_CLOUD_API_URL: peer.url } });
const js = (script, args = []) => session.execute(script, args);

/** Types `text` and sends it with Enter; the send is timed from the page's Enter key. */
async function send(text) {
  const field = await session.waitForElement('.workmate-panel textarea');
  await session.type(field, text);
  await js(`performance.clearMarks();
    window.__sentAt = 0;
    window.addEventListener('keydown', function sent(event) {
      if (event.key !== 'Enter') return;
      window.__sentAt = performance.timeOrigin + performance.now();
      window.removeEventListener('keydown', sent, true);
    }, true);`);
  await session.request('POST', `/element/${field}/value`, { text: '\uE007' });
}

const storedAnswers = () => js('return document.querySelectorAll(".workmate-panel .message.assistant:not(.live)").length;');

/** One send: its answer streamed whole, looked at on the frame after each change of the panel. */
async function timedSend(words) {
  const expected = words.join('').length;
  const before = await storedAnswers();
  peer.reset();
  // One event per token, written in pieces of 64 events.
  peer.answerNext('openai', { events: openai([words]), eventsPerPiece: 64, eventDelayMs: 0 });
  // The live text is looked at on the frame after each change of the panel: first shown, and shown whole
  // (or replaced by the stored answer).
  await js(`
    const [expected, before] = arguments;
    window.__observer?.disconnect();
    window.__seen = { first: 0, full: 0 };
    const look = () => {
      const live = document.querySelector('.workmate-panel .live-text');
      const length = live ? live.textContent.length : 0;
      const now = performance.timeOrigin + performance.now();
      const stored = document.querySelectorAll('.workmate-panel .message.assistant:not(.live)').length > before;
      // A short answer may be stored before a frame showed it live.
      if ((length > 0 || stored) && !window.__seen.first) window.__seen.first = now;
      if ((length >= expected - 2 || stored) && !window.__seen.full) window.__seen.full = now;
    };
    let waiting = false;
    window.__observer = new MutationObserver(() => {
      if (waiting) return;
      waiting = true;
      requestAnimationFrame(() => { waiting = false; look(); });
    });
    window.__observer.observe(document.querySelector('.workmate-panel'), { subtree: true, childList: true, characterData: true });`, [expected, before]);
  await send('Write an answer');
  await waitFor('the stored answer', async () => (await storedAnswers()) > before, { timeoutMs: 300000 });
  await waitFor('the first text looked at', () => js('return window.__seen.first > 0;'));
  // A frame that showed the stored answer may not have been looked at yet: it is looked at now.
  const seen = await js(`
    const now = performance.timeOrigin + performance.now();
    // The first of each step: a step of a later request of the same answer is marked again.
    const marks = {};
    for (const m of performance.getEntriesByType('mark'))
      if (m.name.startsWith('elvora:workmate-')) marks[m.name.slice('elvora:workmate-'.length)] ??= performance.timeOrigin + m.startTime - window.__sentAt;
    return { ...window.__seen, full: window.__seen.full || now, sentAt: window.__sentAt, marks };`);
  const request = peer.requests.at(-1);
  if (!request) throw new Error(`no request reached the service; the panel shows: ${await js('return document.querySelector(".workmate-panel").innerText;')}`);
  return {
    firstVisible: seen.first - seen.sentAt,
    serviceFirstByte: request.firstByteAt - request.arrivedAt,
    shownRate: words.length / ((seen.full - seen.first) / 1000),
    sendRate: words.length / ((request.lastByteAt - request.firstByteAt) / 1000),
    marks: seen.marks,
  };
}

try {
  await js(`localStorage.setItem('elvora-settings', JSON.stringify({ ...JSON.parse(localStorage.getItem('elvora-settings') || '{}'), modelResponseMode: 'fast' }));`);
  const { card } = await storeBenchCanvas(session, ELEMENTS);
  await openCanvas(session, card);
  await session.click(await session.waitForElement('.workmate-button'));
  await session.waitForElement('.workmate-panel textarea');
  await waitFor('the chat', () => js('return document.querySelector(".workmate-panel .panel-title")?.textContent === "Workmate";'));

  const tokens = (count) => Array.from({ length: count }, (_, i) => `w${i % 100} `);
  const sends = [];
  for (let i = 0; i < SENDS; i++) sends.push(await timedSend(tokens(i === 0 ? TOKENS : 200)));
  const firstVisible = median(sends.map((s) => s.firstVisible));
  const serviceFirstByte = median(sends.map((s) => s.serviceFirstByte));
  const own = median(sends.map((s) => s.firstVisible - s.serviceFirstByte));
  console.log(
    `send to first visible text: ${fmt(firstVisible)} ms; service's arrival to first byte: ${fmt(serviceFirstByte)} ms; ` +
      `the program's own: ${fmt(own)} ms (aim: at most ${OWN_SHARE_AIM_MS} ms); medians of ${SENDS} sends`,
  );
  const steps = STEPS.filter((step) => sends.every((s) => step in s.marks));
  if (steps.length)
    console.log(`  ms after the send (medians): ${steps.map((step) => `${step} ${fmt(median(sends.map((s) => s.marks[step])))}`).join(', ')}, first visible ${fmt(firstVisible)}`);
  const long = sends[0];
  console.log(`rendered ${fmt(long.shownRate)} tokens/s; service sent ${fmt(long.sendRate)} tokens/s; ratio ${ratio(long.shownRate, long.sendRate)}`);

  // canvas_read runs without asking: the gap between the end of the first answer and the next request is
  // the snapshot of the canvas, its text form and the loop's next request.
  peer.reset();
  peer.answerNext('openai', { events: openai([{ tool: 'canvas_read', id: 'call_read' }]) });
  peer.answerNext('openai', { events: openai([['Read.']]) });
  await send('Read the canvas');
  await waitFor('the second request', () => peer.requests.length >= 2, { timeoutMs: 60000 });
  const roundTrip = peer.requests[1].receivedAt - peer.requests[0].lastByteAt;
  const serialise = await js(`
    const surface = document.querySelector('.canvas-surface');
    const start = performance.now();
    const text = surface.innerHTML;
    JSON.stringify({ text });
    return performance.now() - start;`);
  const readLength = JSON.stringify(peer.requests[1].body.input).length;
  console.log(`canvas_read round trip on ${ELEMENTS} elements: ${fmt(roundTrip)} ms (next request ${readLength} characters); serialising the surface: ${fmt(serialise)} ms; ratio ${ratio(roundTrip, serialise)}`);
} finally {
  await session.stop();
  await peer.close();
}
