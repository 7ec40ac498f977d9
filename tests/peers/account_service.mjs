// A loopback account service for tests: e-mail one-time codes (exposed to the test instead of mailed),
// rotating access and refresh tokens, and a bot-check script whose challenges always pass.
//
// Service routes (JSON bodies, the publishable key in "apikey", bearer tokens, errors as {code, message}):
//   POST /v1/sign-in/code, POST /v1/sign-in/verify, POST /v1/session/refresh, POST /v1/sign-out, GET /v1/user
// Test-only routes:
//   GET  /test/code?email=…   the last code issued to that address: {code}
//   POST /test/fail           {route, status, code, message, times}: the next `times` (default 1) calls of
//                             the route answer that error instead
//   POST /test/expire-access  every access token issued so far is refused from now on
//   GET  /test/log            the service calls received so far:
//                             [{method, path, apikey, authorization, botCheckToken}]
//   GET  /bot-check.js        the bot-check script; the global `botcheck` with render/execute/reset/remove
//
// Use: `const peer = await startAccountService(); … peer.url …; await peer.close();`, or run this file to
// serve on a port of its own and print {url, key, botCheckScriptUrl, siteKey} as one JSON line.
import { randomBytes, randomInt } from 'node:crypto';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

const BOT_CHECK_SCRIPT = `(() => {
  const onload = new URL(document.currentScript.src).searchParams.get('onload');
  const widgets = new Map();
  let next = 0;
  window.botcheck = {
    render(container, options) {
      const id = 'w' + ++next;
      const box = document.createElement('div');
      box.dataset.botcheck = id;
      container.appendChild(box);
      widgets.set(id, { container, options, box, runs: 0 });
      return id;
    },
    execute(container) {
      const widget = [...widgets.values()].find((w) => w.container === container);
      if (!widget) throw new Error('botcheck: no widget in that container');
      const run = ++widget.runs;
      setTimeout(() => {
        if (widget.runs !== run || !widgets.has(widget.box.dataset.botcheck)) return;
        widget.options.callback('passed.' + widget.options.sitekey + '.' + Math.random().toString(36).slice(2));
      }, 20);
    },
    reset(id) {
      const widget = widgets.get(id);
      if (widget) widget.runs++;
    },
    remove(id) {
      const widget = widgets.get(id);
      if (!widget) return;
      widget.box.remove();
      widgets.delete(id);
    },
  };
  if (onload && typeof window[onload] === 'function') window[onload]();
})();
`;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export async function startAccountService({
  key = 'test-publishable-key',
  siteKey = 'test-site-key',
  accessLifetimeSeconds = 3600,
  requireBotCheck = false,
} = {}) {
  const users = new Map(); // email -> user
  const codes = new Map(); // email -> code
  const access = new Map(); // access token -> {userId, family}
  const refresh = new Map(); // refresh token -> {userId, family, used}
  const failures = new Map(); // route -> {status, code, message, times}
  const log = [];

  const token = () => randomBytes(18).toString('base64url');

  function issue(user, family = token()) {
    const accessToken = token();
    const refreshToken = token();
    access.set(accessToken, { userId: user.id, family });
    refresh.set(refreshToken, { userId: user.id, family, used: false });
    const now = Math.floor(Date.now() / 1000);
    return {
      access_token: accessToken,
      refresh_token: refreshToken,
      expires_in: accessLifetimeSeconds,
      expires_at: now + accessLifetimeSeconds,
      user: { id: user.id, email: user.email, created_at: user.created_at },
    };
  }

  function endFamily(family) {
    for (const [t, a] of access) if (a.family === family) access.delete(t);
    for (const [t, r] of refresh) if (r.family === family) refresh.delete(t);
  }

  const userById = (id) => [...users.values()].find((u) => u.id === id);

  const routes = {
    'POST /v1/sign-in/code': (body) => {
      const email = String(body.email ?? '').trim().toLowerCase();
      if (!EMAIL.test(email)) return [400, { code: 'email_address_invalid', message: 'Email address is invalid' }];
      // Unless told otherwise an empty token passes: the program signs in without a bot check when none
      // is configured.
      const botToken = String(body.bot_check_token ?? '');
      if ((botToken || requireBotCheck) && !botToken.startsWith(`passed.${siteKey}.`)) {
        return [400, { code: 'captcha_failed', message: 'captcha protection: request disallowed' }];
      }
      if (!users.has(email)) {
        if (body.create_user !== true) return [404, { code: 'user_not_found', message: 'User not found' }];
        users.set(email, { id: crypto.randomUUID(), email, created_at: new Date().toISOString() });
      }
      codes.set(email, String(randomInt(0, 1_000_000)).padStart(6, '0'));
      return [204, null];
    },
    'POST /v1/sign-in/verify': (body) => {
      const email = String(body.email ?? '').trim().toLowerCase();
      if (body.type !== 'email') return [400, { code: 'validation_failed', message: 'Unsupported type' }];
      const expected = codes.get(email);
      if (!expected || expected !== String(body.code ?? '')) {
        return [403, { code: 'otp_expired', message: 'Token has expired or is invalid' }];
      }
      codes.delete(email);
      return [200, issue(users.get(email))];
    },
    'POST /v1/session/refresh': (body) => {
      const entry = refresh.get(String(body.refresh_token ?? ''));
      if (!entry) return [400, { code: 'refresh_token_not_found', message: 'Invalid Refresh Token: Refresh Token Not Found' }];
      if (entry.used) {
        // A rotated token used again: the whole session is ended.
        endFamily(entry.family);
        return [400, { code: 'refresh_token_already_used', message: 'Invalid Refresh Token: Already Used' }];
      }
      entry.used = true;
      for (const [t, a] of access) if (a.family === entry.family) access.delete(t);
      return [200, issue(userById(entry.userId), entry.family)];
    },
    'POST /v1/sign-out': (_body, bearer) => {
      const entry = access.get(bearer);
      if (!entry) return [401, { code: 'bad_jwt', message: 'invalid JWT' }];
      endFamily(entry.family);
      return [204, null];
    },
    'GET /v1/user': (_body, bearer) => {
      const entry = access.get(bearer);
      if (!entry) return [401, { code: 'bad_jwt', message: 'invalid JWT' }];
      const user = userById(entry.userId);
      return [200, { id: user.id, email: user.email, created_at: user.created_at }];
    },
    'GET /test/code': (_body, _bearer, url) => {
      const email = String(url.searchParams.get('email') ?? '').toLowerCase();
      return codes.has(email) ? [200, { code: codes.get(email) }] : [404, { code: 'no_code', message: 'No code' }];
    },
    'POST /test/fail': (body) => {
      failures.set(body.route, { status: body.status, code: body.code, message: body.message ?? body.code, times: body.times ?? 1 });
      return [204, null];
    },
    'POST /test/expire-access': () => {
      access.clear();
      return [204, null];
    },
    'GET /test/log': () => [200, log],
  };

  function send(res, status, body, type = 'application/json') {
    res.writeHead(status, {
      'Access-Control-Allow-Origin': '*',
      'Content-Type': type,
      'Cache-Control': 'no-store',
    });
    res.end(body === null ? undefined : type === 'application/json' ? JSON.stringify(body) : body);
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Access-Control-Allow-Headers': 'apikey, authorization, content-type, accept',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    if (req.method === 'GET' && url.pathname === '/bot-check.js') return send(res, 200, BOT_CHECK_SCRIPT, 'text/javascript');
    let raw = '';
    req.on('data', (chunk) => (raw += chunk));
    req.on('end', () => {
      const route = `${req.method} ${url.pathname}`;
      const handler = routes[route];
      if (!handler) return send(res, 404, { code: 'not_found', message: `No route ${route}` });
      const isTestRoute = url.pathname.startsWith('/test/');
      const authorization = req.headers.authorization ?? '';
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : {};
      } catch {
        body = null;
      }
      if (!isTestRoute) {
        const botCheckToken = typeof body?.bot_check_token === 'string' ? body.bot_check_token : null;
        log.push({ method: req.method, path: url.pathname, apikey: req.headers.apikey ?? null, authorization, botCheckToken });
        if (req.headers.apikey !== key) return send(res, 401, { code: 'no_api_key', message: 'Invalid API key' });
        const failure = failures.get(url.pathname);
        if (failure && failure.times > 0) {
          failure.times -= 1;
          return send(res, failure.status, { code: failure.code, message: failure.message });
        }
      }
      if (body === null) return send(res, 400, { code: 'bad_json', message: 'The body is not JSON' });
      const bearer = authorization.startsWith('Bearer ') ? authorization.slice(7) : '';
      const [status, answer] = handler(body, bearer, url);
      send(res, status, answer);
    });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  const call = async (method, path, body) => {
    const response = await fetch(`${url}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return response.status === 204 ? null : response.json();
  };

  return {
    url,
    key,
    siteKey,
    botCheckScriptUrl: `${url}/bot-check.js`,
    codeFor: async (email) => (await call('GET', `/test/code?email=${encodeURIComponent(email)}`)).code ?? null,
    failNext: (route, status, code, message, times = 1) => call('POST', '/test/fail', { route, status, code, message, times }),
    expireAccessTokens: () => call('POST', '/test/expire-access'),
    log: () => call('GET', '/test/log'),
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(resolve);
    }),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const peer = await startAccountService();
  console.log(JSON.stringify({ url: peer.url, key: peer.key, botCheckScriptUrl: peer.botCheckScriptUrl, siteKey: peer.siteKey }));
}
