// A loopback language-model service for tests: the cloud service's three model routes under one base,
// answering each request with a scripted event stream in that provider's own format.
//
// Routes (POST, JSON body, answered as server-sent events):
//   /anthropic/v1/messages                                   "event: <type>\ndata: <json>\n\n"
//   /openai/v1/responses                                     "event: <type>\ndata: <json>\n\n"
//   /gemini/v1beta/models/<model>:streamGenerateContent?alt=sse   "data: <json>\r\n\r\n"
// With `accountUrl` the bearer token is checked against that account service's GET /v1/user and refused
// with 401 when it does not know it; without, any request passes (a local profile sends no token).
//
// Each request takes the next scripted answer of its route (or of any route), else a short text answer:
//   {events: [object | raw string], status, headers, body, firstByteDelayMs, eventDelayMs,
//    cutAtByte: end the connection after this many bytes of the stream,
//    pieces: [byte offsets]: write the stream in pieces split there, with a pause between pieces,
//    eventsPerPiece: write pieces of that many whole events (eventDelayMs, default 5, between them), each
//    encoded as it goes out}
// `status` other than 200 answers `body` (text or JSON) with `headers` and no stream.
// A history whose tool calls and results do not pair is refused with 400 as each service refuses it (the
// record keeps the refusal in `refused`), before any scripted answer is taken.
// Every request is recorded {arrivedAt, receivedAt (its body read), route, model, authorization, headers, body};
// every answer records the bytes it streamed (`bytes`, `sentBytes`, `firstByteAt`, `lastByteAt`), and a client
// that hangs up before the answer ended is recorded in `hangups`.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

export const MODEL_ROUTES = {
  anthropic: '/anthropic/v1/messages',
  openai: '/openai/v1/responses',
  gemini: '/gemini/v1beta/models/',
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function routeOf(pathname) {
  if (pathname === MODEL_ROUTES.anthropic) return { provider: 'anthropic', model: null };
  if (pathname === MODEL_ROUTES.openai) return { provider: 'openai', model: null };
  const match = /^\/gemini\/v1beta\/models\/([^/:]+):streamGenerateContent$/.exec(pathname);
  if (match) return { provider: 'gemini', model: decodeURIComponent(match[1]) };
  return null;
}

/** The wire form of one scripted event in the provider's stream format. */
export function encodeEvent(provider, event) {
  if (typeof event === 'string') return event;
  if (provider === 'gemini') return `data: ${JSON.stringify(event)}\r\n\r\n`;
  return `event: ${event.type ?? 'message'}\ndata: ${JSON.stringify(event)}\n\n`;
}

/**
 * A scripted OpenAI response: each piece is one output item. A text goes out in deltas of up to three
 * characters, an array of texts as those deltas, and `{ tool, id, input }` as a function call.
 */
export function openaiEvents(pieces) {
  const events = [{ type: 'response.created', response: { id: 'resp_1' } }];
  pieces.forEach((piece, output) => {
    if (typeof piece === 'string' || Array.isArray(piece)) {
      const deltas = Array.isArray(piece) ? piece : (piece.match(/.{1,3}/gsu) ?? []);
      events.push({ type: 'response.output_item.added', output_index: output, item: { type: 'message', id: `msg_${output}` } });
      for (const delta of deltas) events.push({ type: 'response.output_text.delta', output_index: output, delta });
      events.push({ type: 'response.output_item.done', output_index: output, item: { type: 'message' } });
    } else {
      const item = { type: 'function_call', call_id: piece.id, name: piece.tool, arguments: '' };
      events.push({ type: 'response.output_item.added', output_index: output, item });
      events.push({ type: 'response.function_call_arguments.done', output_index: output, arguments: JSON.stringify(piece.input ?? {}) });
      events.push({ type: 'response.output_item.done', output_index: output, item: { type: 'function_call' } });
    }
  });
  events.push({ type: 'response.completed', response: { status: 'completed' } });
  return events;
}

/** A scripted Anthropic response: a text piece as text deltas, `{ tool, id, input }` as a tool use. */
export function anthropicEvents(pieces) {
  const events = [{ type: 'message_start', message: { id: 'msg_1', role: 'assistant', content: [] } }];
  let tools = false;
  pieces.forEach((piece, index) => {
    if (typeof piece === 'string') {
      events.push({ type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
      for (const text of piece.match(/.{1,12}/gsu) ?? []) events.push({ type: 'content_block_delta', index, delta: { type: 'text_delta', text } });
    } else {
      tools = true;
      events.push({ type: 'content_block_start', index, content_block: { type: 'tool_use', id: piece.id, name: piece.tool, input: {} } });
      events.push({ type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: JSON.stringify(piece.input ?? {}) } });
    }
    events.push({ type: 'content_block_stop', index });
  });
  events.push({ type: 'message_delta', delta: { stop_reason: tools ? 'tool_use' : 'end_turn' } }, { type: 'message_stop' });
  return events;
}

/** A scripted Gemini response: one chunk per piece, then the finish reason. */
export function geminiEvents(pieces) {
  const part = (piece) => (typeof piece === 'string' ? { text: piece } : { functionCall: { name: piece.tool, args: piece.input ?? {}, id: piece.id } });
  return [
    ...pieces.map((piece) => ({ candidates: [{ content: { role: 'model', parts: [part(piece)] } }] })),
    { candidates: [{ content: { role: 'model', parts: [] }, finishReason: 'STOP' }] },
  ];
}

const contentOf = (message) => (Array.isArray(message?.content) ? message.content : []);

/** Anthropic: every tool_result answers a tool_use of the message before, every tool_use is answered next. */
function anthropicPairing(messages) {
  for (const [i, message] of messages.entries()) {
    const previous = message.role === 'user' && messages[i - 1]?.role === 'assistant' ? contentOf(messages[i - 1]) : [];
    const called = new Set(previous.filter((b) => b?.type === 'tool_use').map((b) => b.id));
    for (const [j, block] of contentOf(message).entries())
      if (block?.type === 'tool_result' && !called.has(block.tool_use_id))
        return `messages.${i}.content.${j}: unexpected \`tool_use_id\` found in \`tool_result\` blocks: ${block.tool_use_id}. Each \`tool_result\` block must have a corresponding \`tool_use\` block in the previous message.`;
    if (message.role !== 'assistant') continue;
    const next = messages[i + 1]?.role === 'user' ? contentOf(messages[i + 1]) : [];
    const answered = new Set(next.filter((b) => b?.type === 'tool_result').map((b) => b.tool_use_id));
    const open = contentOf(message).filter((b) => b?.type === 'tool_use' && !answered.has(b.id)).map((b) => b.id);
    if (open.length)
      return `messages.${i}: \`tool_use\` ids were found without \`tool_result\` blocks immediately after: ${open.join(', ')}. Each \`tool_use\` block must have a corresponding \`tool_result\` block in the next message.`;
  }
  return null;
}

/** OpenAI Responses: every function_call_output follows its function_call, and every call has its output. */
function openaiPairing(input) {
  const items = Array.isArray(input) ? input : [];
  const calls = new Set();
  for (const item of items) {
    if (item?.type === 'function_call') calls.add(item.call_id);
    if (item?.type === 'function_call_output' && !calls.has(item.call_id)) return `No tool call found for function call output with call_id ${item.call_id}.`;
  }
  const outputs = new Set(items.filter((item) => item?.type === 'function_call_output').map((item) => item.call_id));
  const open = items.find((item) => item?.type === 'function_call' && !outputs.has(item.call_id));
  return open ? `No tool output found for function call ${open.call_id}.` : null;
}

/** Gemini: a turn of function responses comes right after the turn of its function calls, one for each. */
function geminiPairing(contents) {
  const list = Array.isArray(contents) ? contents : [];
  const parts = (content, key) => (Array.isArray(content?.parts) ? content.parts.filter((p) => p?.[key]) : []);
  for (const [i, content] of list.entries()) {
    const responses = parts(content, 'functionResponse');
    const calls = parts(list[i - 1], 'functionCall');
    if (responses.length && (list[i - 1]?.role !== 'model' || calls.length === 0))
      return 'Please ensure that function response turn comes immediately after a function call turn.';
    if (responses.length && responses.length !== calls.length)
      return 'Please ensure that the number of function response parts is equal to the number of function call parts of the function call turn.';
    const asked = parts(content, 'functionCall');
    if (asked.length && i < list.length - 1 && parts(list[i + 1], 'functionResponse').length !== asked.length)
      return 'Please ensure that the number of function response parts is equal to the number of function call parts of the function call turn.';
  }
  return null;
}

/** The 400 the provider answers for a history whose tool calls and results do not pair, or null. */
export function unpairedHistory(provider, body) {
  if (provider === 'anthropic') {
    const message = anthropicPairing(body?.messages);
    return message && { type: 'error', error: { type: 'invalid_request_error', message } };
  }
  if (provider === 'openai') {
    const message = openaiPairing(body?.input);
    return message && { error: { message, type: 'invalid_request_error', param: 'input', code: null } };
  }
  const message = geminiPairing(body?.contents);
  return message && { error: { code: 400, message, status: 'INVALID_ARGUMENT' } };
}

function defaultAnswer(provider) {
  if (provider === 'anthropic')
    return [
      { type: 'message_start', message: { id: 'msg_1', role: 'assistant', content: [] } },
      { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } },
      { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'Hello.' } },
      { type: 'content_block_stop', index: 0 },
      { type: 'message_delta', delta: { stop_reason: 'end_turn' } },
      { type: 'message_stop' },
    ];
  if (provider === 'openai')
    return [
      { type: 'response.output_item.added', output_index: 0, item: { type: 'message', id: 'msg_1' } },
      { type: 'response.output_text.delta', output_index: 0, delta: 'Hello.' },
      { type: 'response.output_item.done', output_index: 0, item: { type: 'message', id: 'msg_1' } },
      { type: 'response.completed', response: { status: 'completed' } },
    ];
  return [{ candidates: [{ content: { role: 'model', parts: [{ text: 'Hello.' }] }, finishReason: 'STOP' }] }];
}

export async function startModelService({ accountUrl = null, accountKey = '' } = {}) {
  const requests = [];
  const answers = [];
  const streams = [];
  const hangups = [];
  const firstBytes = [];

  async function knownToken(authorization) {
    if (!accountUrl) return true;
    if (!authorization.startsWith('Bearer ')) return false;
    const answer = await fetch(`${accountUrl}/v1/user`, { headers: { apikey: accountKey, authorization } });
    return answer.ok;
  }

  function takeAnswer(provider) {
    const index = answers.findIndex((a) => !a.provider || a.provider === provider);
    return index < 0 ? { events: defaultAnswer(provider) } : answers.splice(index, 1)[0].answer;
  }

  async function stream(req, res, provider, answer, record) {
    const events = answer.events ?? defaultAnswer(provider);
    const paced = answer.eventDelayMs !== undefined || answer.eventsPerPiece;
    if (answer.firstByteDelayMs)
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, answer.firstByteDelayMs);
        res.on('close', () => (clearTimeout(timer), resolve()));
      });
    if (res.destroyed) return;
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', ...(answer.headers ?? {}) });
    res.flushHeaders();
    // What went out so far, read as one buffer.
    const sent = [];
    Object.defineProperty(record, 'bytes', { get: () => Buffer.concat(sent), enumerable: true, configurable: true });
    record.sentBytes = 0;
    const write = async (piece) => {
      if (record.sentBytes === 0) {
        record.firstByteAt = performance.now();
        firstBytes.push(record.firstByteAt);
      }
      await new Promise((resolve) => res.write(piece, resolve));
      sent.push(piece);
      record.sentBytes += piece.length;
      record.lastByteAt = performance.now();
    };
    const limit = answer.cutAtByte ?? Infinity;
    if (paced) {
      // Pieces of whole events, each encoded as it goes out (a long answer starts at once), paced.
      const size = answer.eventsPerPiece ?? 1;
      for (let i = 0; i < events.length && record.sentBytes < limit; i += size) {
        if (res.destroyed) return;
        let piece = Buffer.from(events.slice(i, i + size).map((e) => encodeEvent(provider, e)).join(''), 'utf8');
        if (record.sentBytes + piece.length > limit) piece = piece.subarray(0, limit - record.sentBytes);
        if (piece.length) await write(piece);
        if (i + size < events.length && record.sentBytes < limit)
          await (answer.eventDelayMs === 0 ? new Promise((resolve) => setImmediate(resolve)) : sleep(answer.eventDelayMs ?? 5));
      }
    } else {
      const bytes = Buffer.from(events.map((e) => encodeEvent(provider, e)).join(''), 'utf8');
      const end = Math.min(limit, bytes.length);
      const cuts = [...(answer.pieces ?? [])].filter((at) => at > 0 && at < end).sort((a, b) => a - b);
      let from = 0;
      for (const to of [...cuts, end]) {
        if (res.destroyed) return;
        const piece = bytes.subarray(from, to);
        if (piece.length) await write(piece);
        from = to;
        if (to < end) await sleep(5);
      }
    }
    record.ended = true;
    if (answer.cutAtByte !== undefined) {
      res.socket?.destroy();
      return;
    }
    res.end();
  }

  const server = createServer((req, res) => {
    const arrivedAt = performance.now();
    const url = new URL(req.url, 'http://localhost');
    // The program's page calls from its own origin: answer the preflight and let it read the answer.
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Expose-Headers', 'retry-after');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'POST, OPTIONS',
        'Access-Control-Allow-Headers': 'authorization, content-type, accept, x-api-key, anthropic-version, anthropic-beta',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', async () => {
      try {
        const route = routeOf(url.pathname);
        if (req.method !== 'POST' || !route) {
          res.writeHead(404, { 'Content-Type': 'application/json' });
          return res.end(JSON.stringify({ error: { message: `No route ${req.method} ${url.pathname}` } }));
        }
        const text = Buffer.concat(chunks).toString('utf8');
        let body;
        try {
          body = JSON.parse(text);
        } catch {
          body = text;
        }
        const authorization = req.headers.authorization ?? null;
        const record = { arrivedAt, receivedAt: performance.now(), route: url.pathname + url.search, provider: route.provider, model: route.model, authorization, headers: { ...req.headers }, body };
        requests.push(record);
        // Listened for from the start: a client may hang up while its token is still being checked.
        res.on('close', () => {
          if (!record.ended && record.streaming) hangups.push({ route: record.route, sentBytes: record.sentBytes ?? 0 });
        });
        if (!(await knownToken(authorization ?? ''))) {
          res.writeHead(401, { 'Content-Type': 'application/json' });
          return res.end(JSON.stringify({ error: { message: 'Invalid token' } }));
        }
        const refusal = unpairedHistory(route.provider, body);
        if (refusal) {
          record.refused = refusal;
          res.writeHead(400, { 'Content-Type': 'application/json' });
          return res.end(JSON.stringify(refusal));
        }
        const answer = takeAnswer(route.provider);
        if (answer.status && answer.status !== 200) {
          const payload = answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
          res.writeHead(answer.status, { 'Content-Type': typeof answer.body === 'string' ? 'text/plain' : 'application/json', ...(answer.headers ?? {}) });
          return res.end(payload);
        }
        record.streaming = true;
        if (res.destroyed) return void hangups.push({ route: record.route, sentBytes: 0 });
        await stream(req, res, route.provider, answer, record);
      } catch (error) {
        if (!res.headersSent) res.writeHead(400, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ error: { message: String(error?.message ?? error) } }));
      }
    });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    requests,
    hangups,
    firstBytes,
    /** Queues an answer for the next request of `provider` (any provider when null). */
    answerNext: (provider, answer) => void answers.push({ provider, answer }),
    reset: () => {
      requests.length = 0;
      answers.length = 0;
      hangups.length = 0;
      firstBytes.length = 0;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const peer = await startModelService({ accountUrl: process.env.ACCOUNT_URL ?? null, accountKey: process.env.ACCOUNT_KEY ?? '' });
  console.log(JSON.stringify({ url: peer.url }));
}
