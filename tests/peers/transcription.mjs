// A loopback speech-transcription service for tests: the cloud service's transcription route, answering
// every recording with a fixed transcript.
//
// Route: POST /openai/v1/audio/transcriptions (multipart form: file, model, response_format, prompt),
// answered {"text": …}. With `accountUrl` the bearer token is checked against that account service's
// GET /v1/user and refused with 401 when it does not know it; without, any bearer token passes.
// Test-only routes:
//   GET  /test/log     the requests received: [{authorization, durationMs, parts: [{name, value} |
//                      {name, filename, type, size}]}]
//   POST /test/answer  {status, body, contentType}: the next transcription request gets this answer
//
// Use: `const peer = await startTranscriptionPeer(); … peer.url …; await peer.close();`, or run this file
// to serve on a port of its own and print {url} as one JSON line.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

export const TRANSCRIPTION_ROUTE = '/openai/v1/audio/transcriptions';

async function readParts(req, raw) {
  const form = await new Request('http://peer.invalid/', {
    method: 'POST',
    headers: { 'content-type': req.headers['content-type'] ?? '' },
    body: raw,
  }).formData();
  const parts = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') parts.push({ name, value });
    else parts.push({ name, filename: value.name, type: value.type, size: value.size });
  }
  return parts;
}

export async function startTranscriptionPeer({ text = 'Dictated through the loopback peer', accountUrl = null, accountKey = '' } = {}) {
  const requests = [];
  const answers = [];

  async function knownToken(authorization) {
    if (!accountUrl) return authorization.startsWith('Bearer ') && authorization.length > 7;
    const answer = await fetch(`${accountUrl}/v1/user`, { headers: { apikey: accountKey, authorization } });
    return answer.ok;
  }

  function send(res, status, body, type = 'application/json') {
    res.writeHead(status, { 'Access-Control-Allow-Origin': '*', 'Content-Type': type, 'Cache-Control': 'no-store' });
    res.end(body === null ? undefined : typeof body === 'string' ? body : JSON.stringify(body));
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Access-Control-Allow-Headers': 'authorization, content-type, x-elvora-audio-duration-ms',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', async () => {
      const raw = Buffer.concat(chunks);
      try {
        if (req.method === 'GET' && url.pathname === '/test/log') return send(res, 200, requests);
        if (req.method === 'POST' && url.pathname === '/test/answer') {
          answers.push(JSON.parse(raw.toString('utf8')));
          return send(res, 204, null);
        }
        if (req.method !== 'POST' || url.pathname !== TRANSCRIPTION_ROUTE)
          return send(res, 404, { error: { message: `No route ${req.method} ${url.pathname}` } });
        const authorization = req.headers.authorization ?? '';
        const duration = req.headers['x-elvora-audio-duration-ms'];
        requests.push({
          authorization,
          durationMs: duration === undefined ? null : Number(duration),
          parts: await readParts(req, raw),
        });
        if (!(await knownToken(authorization))) return send(res, 401, { error: { message: 'Invalid token' } });
        const scripted = answers.shift();
        if (scripted) return send(res, scripted.status, scripted.body, scripted.contentType ?? 'application/json');
        send(res, 200, { text });
      } catch (error) {
        send(res, 400, { error: { message: String(error?.message ?? error) } });
      }
    });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    requests,
    answerNext: (answer) => void answers.push(answer),
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const peer = await startTranscriptionPeer({ accountUrl: process.env.ACCOUNT_URL ?? null, accountKey: process.env.ACCOUNT_KEY ?? '' });
  console.log(JSON.stringify({ url: peer.url }));
}
