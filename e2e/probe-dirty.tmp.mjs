import { sleep, waitFor, windowInput, xdotool } from './lib/driver.mjs';
import { canvasPage, startAtHome } from './lib/canvas.mjs';
const session = await startAtHome();
const page = canvasPage(() => session);
const { js, click } = page;
const dirty = () => js('return !!document.querySelector(".pulsing-dot");');
try {
  const kinds = process.argv.slice(2);
  for (const kind of kinds.length ? kinds : ['none']) {
    const id = await page.createCanvas('dirty ' + kind);
    if (kind !== 'none') {
      const [title, panel] = kind.split('/');
      if (panel) { await js(`document.querySelector('.insert-tool[title="${panel}"]').click();`); await sleep(300); await js(`document.querySelector('.subpanel-item[title="${title}"]').click();`); }
      else await js(`document.querySelector('.insert-tool[title="${kind}"]')?.click();`);
      await sleep(500);
    }
    await js('document.querySelector(".footer-actions .save")?.click();');
    await page.saved();
    await page.closeCanvas();
    await page.openCard(id);
    const seen = [];
    for (let i = 0; i < 8; i++) { seen.push(await dirty()); await sleep(250); }
    console.log(kind, JSON.stringify(seen));
    await page.closeCanvas();
  }
} finally { await session.stop(); }
