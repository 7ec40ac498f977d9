// Writes the static files around the bundle: the index document with its one inline start script, the
// version and environment modules, the icons and the fonts.
import { createHash } from 'node:crypto';
import type { Plugin } from 'vite';
import { buildFonts } from './fonts.ts';
import { drawLogo } from './logo.ts';

export const ENTRY_DIR = '_app/immutable/entry';
export const NODE_DIR = '_app/immutable/nodes';
export const CHUNK_DIR = '_app/immutable/chunks';
export const ASSET_DIR = '_app/immutable/assets';

interface IndexParts {
  startFile: string;
  appFile: string;
  preloads: string[];
  stylesheets: string[];
}

export function renderIndexHtml({ startFile, appFile, preloads, stylesheets }: IndexParts): string {
  const links = [
    ...preloads.map((file) => `    <link rel="modulepreload" href="/${file}" />`),
    ...stylesheets.map((file) => `    <link rel="stylesheet" href="/${file}" />`),
  ].join('\n');
  // The start script's hash is part of the page's security policy: it must stay the document's only inline
  // script, and any change to its text changes the hash with it.
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <link rel="icon" href="/favicon.png" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <meta name="theme-color" content="#0a0a0f" />
    <link rel="stylesheet" href="/fonts/fonts.css" />
${links}
  </head>
  <body>
    <div style="display: contents">
      <script>
        {
          globalThis.__elvora = { base: "" };
          const element = document.currentScript.parentElement;
          Promise.all([import("/${startFile}"), import("/${appFile}")]).then(([router, app]) => router.start(app, element));
        }
      </script>
    </div>
  </body>
</html>
`;
}

type Bundle = Parameters<NonNullable<Extract<Plugin['generateBundle'], (...args: never[]) => unknown>>>[1];
type Chunk = Extract<Bundle[string], { type: 'chunk' }>;

function staticClosure(bundle: Bundle, roots: Chunk[]): Chunk[] {
  const seen = new Map<string, Chunk>();
  const visit = (chunk: Chunk) => {
    if (seen.has(chunk.fileName)) return;
    seen.set(chunk.fileName, chunk);
    for (const name of chunk.imports) {
      const next = bundle[name];
      if (next?.type === 'chunk') visit(next);
    }
  };
  roots.forEach(visit);
  return [...seen.values()];
}

export function appShell(): Plugin {
  return {
    name: 'elvora-app-shell',
    apply: 'build',
    generateBundle(_options, bundle) {
      const entries = Object.values(bundle).filter((item): item is Chunk => item.type === 'chunk' && item.isEntry);
      const start = entries.find((chunk) => chunk.name === 'start');
      const app = entries.find((chunk) => chunk.name === 'app');
      if (!start || !app) this.error('the bundle lacks the "start" or "app" entry');

      const closure = staticClosure(bundle, [start, app]);
      const stylesheets = new Set<string>();
      for (const chunk of closure) {
        for (const css of chunk.viteMetadata?.importedCss ?? []) stylesheets.add(css);
      }
      this.emitFile({
        type: 'asset',
        fileName: 'index.html',
        source: renderIndexHtml({
          startFile: start.fileName,
          appFile: app.fileName,
          preloads: closure.map((chunk) => chunk.fileName),
          stylesheets: [...stylesheets],
        }),
      });

      const digest = createHash('sha256');
      for (const name of Object.keys(bundle).sort()) {
        const item = bundle[name];
        digest.update(name).update(item.type === 'chunk' ? item.code : item.source);
      }
      this.emitFile({
        type: 'asset',
        fileName: '_app/version.json',
        source: JSON.stringify({ version: digest.digest('hex').slice(0, 16) }),
      });
      this.emitFile({ type: 'asset', fileName: '_app/env.js', source: 'export const env = {};\n' });

      this.emitFile({ type: 'asset', fileName: 'favicon.png', source: drawLogo(64) });
      this.emitFile({ type: 'asset', fileName: 'elvora-logo.png', source: drawLogo(256) });

      const fonts = buildFonts();
      this.emitFile({ type: 'asset', fileName: 'fonts/fonts.css', source: fonts.css });
      for (const file of fonts.files) this.emitFile({ type: 'asset', fileName: file.fileName, source: file.source });
    },
  };
}
