// A local crash-report collector. It takes what the native and the front-end crash clients send: a POST of
// one JSON event to "/api/<project>/store/" with the header "X-Crash-Report-Auth: key=<key>, client=<name>",
// the key being the 32 hexadecimal digits of the project address. Pages reach it cross-origin, so it answers
// the browser's preflight. Use it as a module (startCrashCollector) or run it:
//   node crash_collector.mjs [--project 42] [--key <32 hex>] [--status 200]
// which prints one JSON line {"dsn"} and serves until standard input closes, writing one JSON line per
// accepted report ({"project", "client", "event"}) to standard output.
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

const STORE_PATH = /^\/api\/([^/]+)\/store\/?$/;
const AUTH = /^\s*key=([0-9a-fA-F]{32})\s*,\s*client=([^,]*?)\s*$/;
const MAX_BODY = 1 << 20;

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'POST, OPTIONS',
  'access-control-allow-headers': 'content-type, x-crash-report-auth',
  'access-control-max-age': '600',
};

/**
 * Starts the collector on 127.0.0.1. `project` and `key` make up its project address (dsn); `status` is the
 * answer to accepted reports (changeable with `set`, e.g. 500 to make deliveries fail), `delayMs` holds
 * every answer back that long.
 */
export async function startCrashCollector({ project = '42', key = randomBytes(16).toString('hex'), status = 200, delayMs = 0 } = {}) {
  const state = { status, delayMs };
  /** Accepted reports, oldest first: {project, client, event, receivedAt}. */
  const reports = [];
  /** Requests refused, with the reason: {method, url, reason}. */
  const refused = [];
  const waiters = new Set();
  const onReport = (report) => {
    reports.push(report);
    for (const waiter of [...waiters]) waiter();
  };

  const answer = (response, code, body = '') => {
    const send = () => {
      response.writeHead(code, { ...CORS, 'content-type': 'application/json' });
      response.end(body);
    };
    if (state.delayMs > 0) setTimeout(send, state.delayMs);
    else send();
  };

  const server = createServer((request, response) => {
    const match = STORE_PATH.exec(request.url ?? '');
    if (request.method === 'OPTIONS') {
      response.writeHead(match ? 204 : 404, CORS);
      response.end();
      return;
    }
    const refuse = (code, reason) => {
      refused.push({ method: request.method, url: request.url, reason });
      answer(response, code, JSON.stringify({ error: reason }));
    };
    if (!match) return refuse(404, 'unknown path');
    if (request.method !== 'POST') return refuse(405, 'not a POST');
    if (match[1] !== project) return refuse(404, `unknown project ${match[1]}`);
    const auth = AUTH.exec(request.headers['x-crash-report-auth'] ?? '');
    if (!auth || auth[1].toLowerCase() !== key.toLowerCase()) return refuse(401, 'bad auth header');
    if (!/^application\/json\b/i.test(request.headers['content-type'] ?? '')) return refuse(415, 'not JSON');

    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY) chunks.push(chunk);
    });
    request.on('end', () => {
      if (size > MAX_BODY) return refuse(413, 'body too large');
      let event;
      try {
        event = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        return refuse(400, 'body is not JSON');
      }
      if (event === null || typeof event !== 'object' || Array.isArray(event)) return refuse(400, 'body is not an object');
      if (state.status >= 200 && state.status < 300) {
        onReport({ project: match[1], client: auth[2], event, receivedAt: Date.now() });
        answer(response, state.status, JSON.stringify({ id: event.event_id ?? null }));
      } else {
        refuse(state.status, `answered ${state.status}`);
      }
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();

  /** Resolves with the first report (from the start) for which `test` holds; rejects after timeoutMs. */
  const waitForReport = (test = () => true, timeoutMs = 10_000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const found = reports.find(test);
        if (!found) return false;
        waiters.delete(check);
        clearTimeout(timer);
        resolve(found);
        return true;
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`no matching crash report within ${timeoutMs} ms (${reports.length} received)`));
      }, timeoutMs);
      waiters.add(check);
      check();
    });

  return {
    dsn: `http://${key}@127.0.0.1:${port}/${project}`,
    origin: `http://127.0.0.1:${port}`,
    key,
    project,
    reports,
    refused,
    waitForReport,
    set: (changes) => Object.assign(state, changes),
    close: () =>
      new Promise((ok) => {
        server.closeAllConnections?.();
        server.close(() => ok());
      }),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const args = process.argv.slice(2);
  const value = (name) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : undefined;
  };
  const options = {};
  if (value('--project')) options.project = value('--project');
  if (value('--key')) options.key = value('--key');
  if (value('--status')) options.status = Number(value('--status'));
  const collector = await startCrashCollector(options);
  const printed = { count: 0 };
  const timer = setInterval(() => {
    for (; printed.count < collector.reports.length; printed.count++) {
      const { project, client, event } = collector.reports[printed.count];
      process.stdout.write(`${JSON.stringify({ project, client, event })}\n`);
    }
  }, 50);
  process.stdout.write(`${JSON.stringify({ dsn: collector.dsn })}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => {
    clearInterval(timer);
    collector.close().then(() => process.exit(0));
  });
}
