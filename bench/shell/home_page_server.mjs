// Serves the built front end on loopback for a plain browser, with a stand-in for the native side: it
// labels the document as the main window and answers every bridge request at once, as a program with an
// empty database would. The page's `window_ready` request becomes a beacon the benchmark waits for.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

import { repoRoot } from '../../e2e/lib/driver.mjs';

const root = join(repoRoot, 'web', 'build');
const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff', '.wasm': 'application/wasm',
};

// Runs first in the page; the answers are those of a fresh profile.
const STAND_IN = `<script>
(() => {
  const root = document.documentElement;
  root.dataset.elvoraLabel = 'main';
  root.dataset.elvoraVersion = '1.0.0';
  root.dataset.elvoraServices = '{}';
  let listener = 1;
  const answers = {
    'plugin:app|version': () => '1.0.0',
    'plugin:event|listen': () => listener++,
    'plugin:window|is_maximized': () => false,
    get_all_ideas: () => [],
    get_all_groups: () => [],
  };
  document.addEventListener('elvora:req', (event) => {
    const { id, cmd } = JSON.parse(event.detail);
    if (cmd === 'window_ready') {
      const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
      const frames = (at('elvora:first-paint-frames') ?? at('elvora:first-paint-timeout')) - at('elvora:reveal-wait');
      fetch('/__window_ready', { method: 'POST', body: JSON.stringify({ frames }) });
    }
    const value = answers[cmd] ? answers[cmd]() : null;
    queueMicrotask(() => document.dispatchEvent(new CustomEvent('elvora:rep', { detail: JSON.stringify({ id, ok: true, value }) })));
  });
})();
</script>`;

export async function serveHomePage() {
  const index = readFileSync(join(root, 'index.html'), 'utf8').replace('<head>', `<head>\n${STAND_IN}`);
  let waiting = null;
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (path === '/__window_ready') {
      const at = process.hrtime.bigint();
      let body = '';
      request.on('data', (d) => (body += d));
      request.on('end', () => {
        waiting?.({ at, ...JSON.parse(body || '{}') });
        waiting = null;
        response.end();
      });
      return;
    }
    if (path === '/' || !extname(path)) {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(index);
      return;
    }
    const file = normalize(join(root, path));
    if (!file.startsWith(root)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    // The next page's window_ready: its arrival on this process's monotonic clock, and how long the page
    // waited for its two animation frames.
    nextBeacon: () => new Promise((ok) => (waiting = ok)),
    close: () => new Promise((ok) => { server.closeAllConnections(); server.close(ok); }),
  };
}
