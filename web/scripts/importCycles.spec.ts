// @vitest-environment node
// Dependencies in the front end run one way: no files need each other.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { describeCircle, importCircles } from './importCycles.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const SCRIPT = fileURLToPath(new URL('./importCycles.mjs', import.meta.url));

// TEMPORARY ALLOWANCE: the two canvas circles that wait to be broken, and nothing else. Take each one off
// when it is broken and empty the list; the check below fails once an entry is no longer a circle.
const WAITING_CIRCLES: readonly (readonly string[])[] = [
  ['lib/canvas/document.ts', 'lib/canvas/farElements.ts', 'lib/canvas/resourceHooks.ts', 'lib/canvas/selection/visualRect.ts'],
  ['lib/canvas/structures/kinds/index.ts', 'lib/components/canvas/KindSection.svelte'],
];

let tree: string | null = null;

function plant(files: Record<string, string>): string {
  tree = mkdtempSync(join(tmpdir(), 'import-circles-'));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(tree, name)), { recursive: true });
    writeFileSync(join(tree, name), text);
  }
  return tree;
}

afterEach(() => {
  if (tree) rmSync(tree, { recursive: true, force: true });
  tree = null;
});

describe('import circles', () => {
  it('finds every planted circle, whatever form its imports take, and nothing else', () => {
    const dir = plant({
      // Type-only, through the $lib alias.
      'lib/a.ts': "import type { B } from './b';\nexport type A = B;\n",
      'lib/b.ts': "import type { A } from '$lib/a';\nexport type B = { a?: A };\n",
      // A component's script and the .svelte.ts module beside it.
      'lib/View.svelte': '<script lang="ts">\n  import { view } from \'./view.svelte\';\n</script>\n<p>{view}</p>\n',
      'lib/view.svelte.ts': "import View from './View.svelte';\nexport const view = View.name;\n",
      // A dynamic import and a re-export, through a folder's index.
      'lib/lazy.ts': "export const load = () => import('./parts');\n",
      'lib/parts/index.ts': "export * from '../lazy';\n",
      'lib/self.ts': "export { self } from './self.ts';\nexport const self = 1;\n",
      // Imports only in comments and strings, and packages, are no edges.
      'lib/quiet.ts': [
        "// import './loud';",
        "/* import { x } from './loud'; */",
        'const code = "import \'./loud\'";',
        "const url = 'https://example.test/*';",
        "import { mount } from 'svelte';",
        'export { code, url, mount };',
      ].join('\n'),
      'lib/loud.ts': "import { code } from './quiet';\nexport const loud = code;\n",
      // Folders that are not the front end's sources.
      'node_modules/pkg/x.js': "import './y.js';\n",
      'node_modules/pkg/y.js': "import './x.js';\n",
      'build/a.js': "import './a.js';\n",
    });
    expect(importCircles(dir).map((circle) => circle.files)).toEqual([
      ['lib/View.svelte', 'lib/view.svelte.ts'],
      ['lib/a.ts', 'lib/b.ts'],
      ['lib/lazy.ts', 'lib/parts/index.ts'],
      ['lib/self.ts'],
    ]);

    const run = spawnSync(process.execPath, [SCRIPT, dir], { encoding: 'utf8' });
    expect(run.status).toBe(1);
    expect(run.stdout).toContain('  lib/b.ts -> lib/a.ts\n');
    expect(run.stdout).toContain('4 circle(s)');
  });

  it('are none in the front end beyond the waiting list', () => {
    const circles = importCircles(WEB);
    const within = (files: readonly string[], allowed: readonly string[]) => files.every((file) => allowed.includes(file));
    const unexpected = circles.filter((circle) => !WAITING_CIRCLES.some((allowed) => within(circle.files, allowed)));
    expect(unexpected.map(describeCircle)).toEqual([]);
    const broken = WAITING_CIRCLES.filter((allowed) => !circles.some((circle) => within(circle.files, allowed)));
    expect(broken, 'no longer circles: take them off WAITING_CIRCLES').toEqual([]);
  });
});
