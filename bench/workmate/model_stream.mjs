// Workmate's cloud client and agent loop streaming a long answer from the loopback model service at full
// speed: first-token latency (request to the first text shown) and tokens per second through the real
// client and loop, beside the service's own first-byte time and send rate, in the same run.
//
// Usage: node bench/workmate/model_stream.mjs [tokens] [runs]
import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startModelService } from '../../tests/peers/model_service.mjs';

const tokens = Number(process.argv[2] ?? 20000);
const runs = Number(process.argv[3] ?? 5);
const web = fileURLToPath(new URL('../../web/', import.meta.url));
// Vite is the front end's own dependency: it loads the TypeScript modules with the front end's aliases.
const vitePackage = `${web}node_modules/vite/`;
const viteEntry = JSON.parse(readFileSync(`${vitePackage}package.json`, 'utf8')).exports['.'];
const { createServer } = await import(pathToFileURL(vitePackage + (typeof viteEntry === 'string' ? viteEntry : viteEntry.import)).href);

const vite = await createServer({ root: web, configFile: `${web}vite.config.ts`, server: { middlewareMode: true, hmr: false }, appType: 'custom', logLevel: 'error' });
const load = (path) => vite.ssrLoadModule(path);
const { createChatStore, initialState } = await load('/lib/workmate/chatStore.ts');
const { realClock } = await load('/lib/workmate/agentLoop.ts');
const { setCloudServices } = await load('/lib/workmate/cloudRequest.ts');
const { cloudAndCodexClients } = await load('/lib/workmate/modelClients.ts');
const { memoryCommands, recordingCanvas } = await load('/tests/workmate/fakes.ts');
const { anthropicEvents, openaiEvents, geminiEvents } = await load('/tests/workmate/modelStreams.ts');

const cloud = await startModelService();
setCloudServices({ baseUrl: () => cloud.url, send: (request) => request('bench-token') });

// One event per token, written in pieces of 64 events with a turn of the event loop between them.
function answerFor(provider) {
  const words = Array.from({ length: tokens }, (_, i) => `w${i % 100} `);
  if (provider === 'anthropic') {
    const events = anthropicEvents([{ text: 'x' }]);
    const deltas = words.map((text) => ({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } }));
    return [...events.slice(0, 2), ...deltas, ...events.slice(4)];
  }
  if (provider === 'openai') {
    const events = openaiEvents([{ text: 'x' }]);
    const deltas = words.map((delta) => ({ type: 'response.output_text.delta', output_index: 0, delta }));
    return [events[0], events[1], ...deltas, ...events.slice(3)];
  }
  return [...words.map((text) => geminiEvents([{ text }])[0]), geminiEvents([])[0]];
}

const models = { anthropic: 'claude-sonnet-4-6', openai: 'gpt-5.4', gemini: 'gemini-2.5-flash' };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

console.log(`Workmate model stream: ${tokens} text events per answer, ${runs} runs per provider (medians)`);
for (const provider of ['anthropic', 'openai', 'gemini']) {
  const rows = [];
  for (let run = 0; run < runs; run++) {
    cloud.reset();
    cloud.answerNext(provider, { events: answerFor(provider), eventsPerPiece: 64, eventDelayMs: 0 });
    const db = memoryCommands();
    let first = null;
    let last = null;
    let deltas = 0;
    const state = new Proxy(initialState(null, { mode: 'chat', model: models[provider] }), {
      set(target, key, value) {
        if (key === 'streamingContent' && value) {
          last = performance.now();
          first ??= last;
          deltas += 1;
        }
        return Reflect.set(target, key, value);
      },
    });
    const store = createChatStore(state, {
      commands: db.commands,
      storage: null,
      loop: { clock: realClock, clients: cloudAndCodexClients({}), canvas: recordingCanvas().canvas, responseMode: () => 'normal', codexSignedIn: async () => false },
      captureAnalytics: () => {},
    });
    await store.createChat('bench');
    const sent = performance.now();
    await store.sendMessage('Write a lot');
    const record = cloud.requests[0];
    if (deltas !== tokens) throw new Error(`${provider}: ${deltas} text pieces shown, ${tokens} sent`);
    rows.push({
      clientFirst: first - sent,
      peerFirst: record.firstByteAt - record.receivedAt,
      clientRate: (tokens - 1) / ((last - first) / 1000),
      peerRate: tokens / ((record.lastByteAt - record.firstByteAt) / 1000),
    });
  }
  const m = (k) => median(rows.map((r) => r[k]));
  console.log(
    `${provider.padEnd(9)} first token ${m('clientFirst').toFixed(2)} ms (service first byte ${m('peerFirst').toFixed(2)} ms, ratio ${(m('clientFirst') / m('peerFirst')).toFixed(1)}) · ` +
      `${Math.round(m('clientRate'))} tokens/s shown (service sends ${Math.round(m('peerRate'))}/s, ratio ${(m('clientRate') / m('peerRate')).toFixed(2)})`,
  );
}

setCloudServices(null);
await cloud.close();
await vite.close();
