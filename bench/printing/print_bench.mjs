// A 100-page document printed through webview_print_to_pdf beside WebKit's print operation in a bare
// harness, each the median of `BENCH_RUNS` runs that alternate, and the print-preview page drawing those
// pages beside pdftoppm at the same scale.
// Build with -DELVORA_BUILD_BENCH=ON, then under a display:
//   xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/printing/print_bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Session, repoRoot, waitFor } from '../../e2e/lib/driver.mjs';
import { median } from '../support/stats.mjs';

const PAGES = 50;  // a sheet is a little over a page: 100 pages
const RUNS = Math.max(1, Number(process.env.BENCH_RUNS ?? 3));
const harness = process.env.ENGINE_PRINT ?? join(repoRoot, 'build', 'bench', 'bench', 'printing', 'engine_print');
const work = mkdtempSync(join(tmpdir(), 'elvora-print-bench-'));

// Letter pages, each a coloured band and a paragraph, one page per block.
const css = '@page { size: 8.5in 11in; margin: 0 } html, body { margin: 0 } ' +
  '.sheet { height: 10.9in; page-break-after: always; box-sizing: border-box; padding: 1in; font: 14pt serif } ' +
  '.band { height: 1in; background: hsl(var(--h), 60%, 60%) }';
const sheets = Array.from({ length: PAGES }, (_, i) =>
  `<div class="sheet"><div class="band" style="--h:${(i * 37) % 360}"></div><p>Page ${i + 1}. ${'Lorem ipsum dolor sit amet. '.repeat(40)}</p></div>`).join('');
const ms = (from) => Number(process.hrtime.bigint() - from) / 1e6;

// One print of `page`'s sheets from a fresh program, as the harness prints once in a fresh process:
// answers the session, still open, with the print's round trip, the quickest of a few pings on the same
// way, and the PDF's path.
async function oursOnce() {
  const session = await Session.start();
  try {
    await session.switchToLabel('main');
    // The same document in the main page: the app's own styles (a window-high, clipped body) go first.
    await session.execute(`document.querySelectorAll('style, link[rel=stylesheet]').forEach((e) => e.remove());
      const style = document.createElement('style'); style.textContent = arguments[0];
      document.head.append(style); document.body.innerHTML = arguments[1];`, [css, sheets]);
    // The harness's clock starts once its page has loaded, laid out; so does ours.
    await session.executeAsync('const done = arguments[0]; document.body.offsetHeight; ' +
      'requestAnimationFrame(() => requestAnimationFrame(() => done(null)));');
    // The call's own way there and back (WebDriver, the page's bridge, the command queue), which the
    // harness's figure has none of: a ping on the same way, the quickest of a few.
    let hopMs = Infinity;
    for (let i = 0; i < 5; i++) {
      const from = process.hrtime.bigint();
      await session.invoke('ping');
      hopMs = Math.min(hopMs, ms(from));
    }
    const from = process.hrtime.bigint();
    const printed = await session.invoke('webview_print_to_pdf', { label: 'main' });
    const printMs = ms(from);
    if (!printed.ok) throw new Error(printed.error);
    return { session, printMs, hopMs, pdf: printed.value };
  } catch (error) {
    await session.stop();
    throw error;
  }
}

async function main() {
  const page = join(work, 'doc.html');
  writeFileSync(page, `<!doctype html><html><head><style>${css}</style></head><body>${sheets}</body></html>`);
  const engine = () => Number(execFileSync(harness, [page, join(work, 'engine.pdf')], { encoding: 'utf8' }).trim());
  // Both sides print `RUNS` times in alternating order, so that they share the machine's load; the
  // last of our sessions stays open for the preview.
  const engineRuns = [];
  const oursRuns = [];
  let last = null;
  try {
    for (let run = 0; run < RUNS; run++) {
      if (run % 2 === 0) engineRuns.push(engine());
      await last?.session.stop();
      last = null;
      last = await oursOnce();
      oursRuns.push(last);
      if (run % 2 === 1) engineRuns.push(engine());
    }
    const session = last.session;
    const engineMs = median(engineRuns);
    const oursMs = median(oursRuns.map((r) => r.printMs));
    const lessHop = median(oursRuns.map((r) => r.printMs - r.hopMs));
    const hopMs = median(oursRuns.map((r) => r.hopMs));
    const pages = Number(execFileSync('pdfinfo', [last.pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);
    const each = (runs) => runs.map((v) => v.toFixed(0)).join(', ');
    console.log(`print to PDF, ${pages} pages (median of ${RUNS} runs each): webview_print_to_pdf ${oursMs.toFixed(0)} ms ` +
      `(round trip); engine print operation ${engineMs.toFixed(0)} ms; ratio ${(oursMs / engineMs).toFixed(2)}`);
    console.log(`  runs: ours ${each(oursRuns.map((r) => r.printMs))} ms; engine ${each(engineRuns)} ms`);
    console.log(`  a ping on the same way there and back ${hopMs.toFixed(0)} ms; the print less that ` +
      `${lessHop.toFixed(0)} ms; ratio ${(lessHop / engineMs).toFixed(2)}`);

    // Letter is 612 pt wide: the page draws it at 2.5x at a pixel ratio of 1, which is 180 dpi.
    let from = process.hrtime.bigint();
    await session.invoke('open_print_preview_window', { path: last.pdf, title: 'Bench' });
    await session.switchToLabel('print-preview');
    await waitFor('every page drawn', async () => (await session.elementIds('css selector', '.page-strip img')).length === pages,
      { timeoutMs: 300000, stepMs: 20 });
    const previewMs = ms(from);
    from = process.hrtime.bigint();
    execFileSync('pdftoppm', ['-r', '180', '-png', last.pdf, join(work, 'page')]);
    const popplerMs = ms(from);
    console.log(`drawing ${pages} pages at 180 dpi: preview page ${previewMs.toFixed(0)} ms (window opened to last image); ` +
      `pdftoppm ${popplerMs.toFixed(0)} ms; ratio ${(previewMs / popplerMs).toFixed(2)}`);
  } finally {
    await last?.session.stop();
  }
}

try {
  await main();
} finally {
  rmSync(work, { recursive: true, force: true });
}
