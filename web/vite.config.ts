import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';
import { appShell, ASSET_DIR, CHUNK_DIR, ENTRY_DIR, NODE_DIR } from './vite/appShell.ts';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const routesDir = here('./routes/');

export default defineConfig({
  root: here('.'),
  base: '/',
  publicDir: false,
  resolve: { alias: { $lib: here('./lib') } },
  plugins: [svelte(), svelteTesting(), appShell()],
  build: {
    outDir: 'build',
    emptyOutDir: true,
    target: 'safari16',
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: { start: here('./lib/shell/start.ts'), app: here('./lib/shell/app.ts') },
      preserveEntrySignatures: 'exports-only',
      output: {
        entryFileNames: `${ENTRY_DIR}/[name].[hash].js`,
        // One module per layout, page and error page; everything else is a shared chunk.
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.startsWith(routesDir) && chunk.facadeModuleId.endsWith('.svelte')
            ? `${NODE_DIR}/[name].[hash].js`
            : `${CHUNK_DIR}/[name].[hash].js`,
        assetFileNames: `${ASSET_DIR}/[name].[hash][extname]`,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['lib/**/*.spec.ts', 'routes/**/*.spec.ts', 'scripts/**/*.spec.ts', 'tests/**/*.spec.ts'],
    setupFiles: ['tests/setup.ts'],
    restoreMocks: true,
    // Component tests compile and mount real components; on a loaded two-core machine one can take well
    // over the default five seconds without anything being wrong.
    testTimeout: 30000,
  },
});
