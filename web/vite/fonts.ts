// The font stylesheet and its WOFF2 files, taken from the locally installed @fontsource packages so
// that no font is ever fetched from the network.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const FAMILIES = ['plus-jakarta-sans', 'inter', 'jetbrains-mono', 'space-grotesk'];
const WEIGHTS = [400, 500, 600, 700];
const SUBSETS = ['latin', 'latin-ext'];

export interface FontBundle {
  css: string;
  files: { fileName: string; source: Buffer }[];
}

const require = createRequire(import.meta.url);

function packageDir(family: string): string {
  return dirname(require.resolve(`@fontsource/${family}/package.json`));
}

/** Builds "/fonts/fonts.css" with one rule per family, weight and subset, naming hashed files under filesDir. */
export function buildFonts(filesDir = 'fonts/files'): FontBundle {
  const files: FontBundle['files'] = [];
  const rules: string[] = [];
  for (const family of FAMILIES) {
    const dir = packageDir(family);
    for (const weight of WEIGHTS) {
      const sheet = readFileSync(join(dir, `${weight}.css`), 'utf8');
      for (const block of sheet.split(/(?=\/\*)/)) {
        const name = /^\/\* (\S+) \*\//.exec(block)?.[1];
        if (!name || !SUBSETS.some((subset) => name === `${family}-${subset}-${weight}-normal`)) continue;
        const source = readFileSync(join(dir, 'files', `${name}.woff2`));
        const hash = createHash('sha256').update(source).digest('hex').slice(0, 10);
        const fileName = `${filesDir}/${name}.${hash}.woff2`;
        files.push({ fileName, source });
        // Keep only the WOFF2 source: the engine reads it, and the WOFF files are not shipped.
        rules.push(block.trim().replace(/src:[^;]*;/, `src: url(/${fileName}) format('woff2');`));
      }
    }
  }
  if (files.length !== FAMILIES.length * WEIGHTS.length * SUBSETS.length) {
    throw new Error(`fonts: expected ${FAMILIES.length * WEIGHTS.length * SUBSETS.length} faces, found ${files.length}`);
  }
  return { css: rules.join('\n\n') + '\n', files };
}
