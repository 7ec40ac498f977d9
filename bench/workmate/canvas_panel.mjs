// Workmate's panel on a canvas of 1,000 elements through the real program, in the "fast" setting: the
// loopback model service streams a long answer at full speed; send to first visible text and rendered
// tokens per second beside the service's own first-byte time and send rate; and a canvas_read round trip
// (snapshot of the canvas, its text form and the next request) beside serialising the same surface.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/workmate/canvas_panel.mjs
import { waitFor } from '../../e2e/lib/driver.mjs';
import { startAtHome } from '../../e2e/lib/canvas.mjs';
import { openaiEvents as openai, startModelService } from '../../tests/peers/model_service.mjs';
import { ratio } from '../support/stats.mjs';
import { openCanvas, storeBenchCanvas } from '../canvas/fixture.mjs';

const fmt = (value) => value.toFixed(1);

const ELEMENTS = Number(process.env.BENCH_ELEMENTS ?? 1000);
const TOKENS = Number(process.env.BENCH_TOKENS ?? 20000);

const peer = await startModelService();
const session = await startAtHome({ env: { ELVORA_CLOUD_API_URL: peer.url } });
const js = (script, args = []) => session.execute(script, args);

async function send(text) {
  const field = await session.waitForElement('.workmate-panel textarea');
  await session.type(field, text);
  await js('window.__sentAt = performance.timeOrigin + performance.now();');
  await session.request('POST', `/element/${field}/value`, { text: '\uE007' });
}

try {
  await js(`localStorage.setItem('elvora-settings', JSON.stringify({ ...JSON.parse(localStorage.getItem('elvora-settings') || '{}'), modelResponseMode: 'fast' }));`);
  const { card } = await storeBenchCanvas(session, ELEMENTS);
  await openCanvas(session, card);
  await session.click(await session.waitForElement('.workmate-button'));
  await session.waitForElement('.workmate-panel textarea');
  await waitFor('the chat', () => js('return document.querySelector(".workmate-panel .panel-title")?.textContent === "Workmate";'));

  // A long answer, one event per token, written in pieces of 64 events.
  const words = Array.from({ length: TOKENS }, (_, i) => `w${i % 100} `);
  const expected = words.join('').length;
  peer.answerNext('openai', { events: openai([words]), eventsPerPiece: 64, eventDelayMs: 0 });
  // The live text is looked at on the frame after each change of the panel: first shown, and shown whole
  // (or replaced by the stored answer).
  await js(`
    const expected = arguments[0];
    window.__seen = { first: 0, full: 0 };
    const look = () => {
      const live = document.querySelector('.workmate-panel .live-text');
      const length = live ? live.textContent.length : 0;
      const now = performance.timeOrigin + performance.now();
      if (length > 0 && !window.__seen.first) window.__seen.first = now;
      const stored = !!document.querySelector('.workmate-panel .message.assistant:not(.live)');
      if ((length >= expected - 2 || stored) && !window.__seen.full) window.__seen.full = now;
    };
    let waiting = false;
    new MutationObserver(() => {
      if (waiting) return;
      waiting = true;
      requestAnimationFrame(() => { waiting = false; look(); });
    }).observe(document.querySelector('.workmate-panel'), { subtree: true, childList: true, characterData: true });`, [expected]);
  await send('Write a long answer');
  await waitFor('the stored answer', () => js('return !!document.querySelector(".workmate-panel .message.assistant:not(.live)");'), { timeoutMs: 300000 });
  // A frame that showed the stored answer may not have been looked at yet: it is looked at now.
  const seen = await js('return { ...window.__seen, full: window.__seen.full || performance.timeOrigin + performance.now(), sentAt: window.__sentAt };');
  const request = peer.requests.at(-1);
  if (!request) throw new Error(`no request reached the service; the panel shows: ${await js('return document.querySelector(".workmate-panel").innerText;')}`);
  const serviceFirstByte = request.firstByteAt - request.receivedAt;
  const sendRate = TOKENS / ((request.lastByteAt - request.firstByteAt) / 1000);
  const firstVisible = seen.first - seen.sentAt;
  const shownRate = TOKENS / ((seen.full - seen.first) / 1000);
  console.log(`send to first visible text: ${fmt(firstVisible)} ms; service first byte: ${fmt(serviceFirstByte)} ms; ratio ${ratio(firstVisible, serviceFirstByte)}`);
  console.log(`rendered ${fmt(shownRate)} tokens/s; service sent ${fmt(sendRate)} tokens/s; ratio ${ratio(shownRate, sendRate)}`);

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
