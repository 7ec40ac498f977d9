// A loopback web site for browser tiles: coloured pages, links, redirects, pop-ups, downloads, a page that
// asks for a permission, a file input, a form that shows what was typed, clicked, pressed and scrolled,
// cookies and a page that reaches elsewhere from frames and fetches.
// Every request is logged; GET /__log answers the log. Use it as a module (startBrowserSite) or run it:
//   node browser_site.mjs [--host 127.0.0.1]
// which prints one JSON line {"port"} and serves until standard input closes.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

const html = (body, head = '') =>
  `<!doctype html><html><head><meta charset="utf-8">${head}<style>html,body{margin:0;height:100%;overflow:hidden}</style></head><body>${body}</body></html>`;

function page(url, log) {
  const q = url.searchParams;
  switch (url.pathname) {
    case '/colour': {
      const c = /^[0-9a-f]{6}$/i.test(q.get('c') ?? '') ? q.get('c') : 'ff0000';
      return { body: html(`<div id="fill" style="position:fixed;inset:0;background:#${c}"></div><p id="text">${q.get('text') ?? ''}</p>`, `<title>colour ${c}</title>`) };
    }
    case '/links':
      return { body: html(`<a id="next" href="/colour?c=00ff00">next</a> <a id="away" href="${q.get('away') ?? '/colour'}">away</a>
        <p id="words">Find the needle in this haystack.</p>`, '<title>links</title>') };
    case '/redirect':
      return { status: 302, headers: { location: q.get('to') ?? '/colour' }, body: '' };
    case '/popup':
      return { body: html(`<script>window.open(${JSON.stringify(q.get('to') ?? '/colour?c=0000ff')}, '_blank');</script>`, '<title>popup</title>') };
    case '/download':
      return { headers: { 'content-type': 'application/octet-stream', 'content-disposition': `attachment; filename="${q.get('name') ?? 'report.txt'}"` },
               body: q.get('body') ?? 'downloaded bytes\n' };
    case '/ask':
      return { body: html(`<p id="state">waiting</p><script>
        window.ask = () => new Promise((ok) => navigator.geolocation.getCurrentPosition(
          () => ok('granted'), (e) => ok(e.code === 1 ? 'denied' : 'error:' + e.code)));
        window.ask().then((s) => { document.getElementById('state').textContent = s; document.title = s; });
        </script>`, '<title>asking</title>') };
    case '/upload':
      return { body: html(`<input id="text" type="text"><input id="f" type="file" multiple><p id="names"></p><script>
        document.getElementById('f').addEventListener('change', (e) => {
          document.getElementById('names').textContent = [...e.target.files].map((f) => f.name + ':' + f.size).join(',');
        });</script>`, '<title>upload</title>') };
    case '/form':
      // What reached the page, shown in #state: the name field, what Send sent, the keys, the scroll and files.
      return { body: html(`<style>html,body{height:auto;overflow:visible}</style><h1>Order form</h1><input id="name" type="text">
        <button id="go">Send</button><input id="f" type="file"><p id="state"></p><div style="height:3000px"></div><p>End of form</p><script>
        const seen = { name: '', sent: null, keys: [], scrollY: 0, files: '' };
        const show = () => { seen.name = document.getElementById('name').value; seen.scrollY = Math.round(scrollY);
          document.getElementById('state').textContent = JSON.stringify(seen); };
        document.getElementById('name').addEventListener('input', show);
        document.getElementById('go').addEventListener('click', () => { seen.sent = document.getElementById('name').value; show(); });
        document.getElementById('f').addEventListener('change', (e) => { seen.files = [...e.target.files].map((f) => f.name + ':' + f.size).join(','); show(); });
        document.addEventListener('keydown', (e) => { seen.keys.push(e.key); show(); });
        addEventListener('scroll', show);
        show();
        </script>`, '<title>form</title>') };
    case '/cookie/set':
      return { headers: { 'set-cookie': `tile=${encodeURIComponent(q.get('v') ?? 'x')}; Path=/; Max-Age=86400` }, body: html('<p>set</p>', '<title>set</title>') };
    case '/cookie/get':
      return { body: html(`<p id="cookie"></p><script>document.getElementById('cookie').textContent = document.cookie;
        document.title = 'cookie:' + document.cookie;</script>`) };
    case '/reach': {
      // Frames and fetches to another address: whether they arrive shows in the other peer's log.
      const target = q.get('target') ?? '';
      return { body: html(`<iframe id="frame" src="${target}/colour?c=111111&via=frame"></iframe><script>
        fetch(${JSON.stringify(target)} + '/colour?via=fetch', { mode: 'no-cors' }).catch(() => {});
        const img = new Image(); img.src = ${JSON.stringify(target)} + '/colour?via=image';</script>`, '<title>reach</title>') };
    }
    case '/beacon':
      return { body: '' };
    case '/first-paint':
      return { body: html(`<div style="position:fixed;inset:0;background:#336699"></div><script>
        requestAnimationFrame(() => requestAnimationFrame(() => { new Image().src = '/beacon?painted=' + Date.now(); }));
        </script>`, '<title>paint</title>') };
    case '/__log':
      return { headers: { 'content-type': 'application/json' }, body: JSON.stringify(log) };
    default:
      return { status: 404, body: html('<p>not found</p>') };
  }
}

export async function startBrowserSite({ host = '127.0.0.1', port = 0 } = {}) {
  const log = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url, `http://${request.headers.host ?? host}`);
    if (url.pathname !== '/__log') log.push({ path: url.pathname + url.search, host: request.headers.host, cookie: request.headers.cookie ?? null, at: Date.now() });
    const answer = page(url, log);
    response.writeHead(answer.status ?? 200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store', ...answer.headers });
    response.end(answer.body);
  });
  await new Promise((ok) => server.listen(port, host, ok));
  const { port: bound } = server.address();
  return {
    port: bound,
    origin: `http://${host}:${bound}`,
    log,
    requests: (fragment) => log.filter((entry) => entry.path.includes(fragment)),
    close: () => new Promise((ok) => server.close(ok)),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const hostIndex = process.argv.indexOf('--host');
  const site = await startBrowserSite({ host: hostIndex > 0 ? process.argv[hostIndex + 1] : '127.0.0.1' });
  process.stdout.write(JSON.stringify({ port: site.port }) + '\n');
  process.stdin.resume();
  process.stdin.on('end', () => site.close().then(() => process.exit(0)));
}
