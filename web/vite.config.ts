/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { transformWithEsbuild, type Plugin } from 'vite';

import { readWidgetLoaderUrl } from './session/frontdoor/endpoints';

// Every page is built into dist/ and embedded into the executable; nothing is
// fetched from a CDN and nothing is read from disk at run time. The ladder
// and board harnesses and the order desk are for development and simulator
// builds only: the build passes VITE_ZR_DEV_PAGES=1 there (the same switch
// makes the back end trust the desk), and without it none is built.
const harnessPages: Record<string, string> =
  process.env.VITE_ZR_DEV_PAGES !== '1'
    ? {}
    : {
        'ladder-harness': resolve(__dirname, 'ladder-harness.html'),
        'board-harness': resolve(__dirname, 'board-harness.html'),
        'order-desk': resolve(__dirname, 'order-desk.html'),
      };

// The stats widgets' frame script is a classic script at a fixed path (the
// frame's policy allows no inline script and no hashes), with the widget
// service's loader address baked in from its build setting.
function widgetHostScript(): Plugin {
  return {
    name: 'zr-widget-host',
    apply: 'build',
    async generateBundle() {
      const file = resolve(__dirname, 'sports/radar/widget-host.ts');
      const built = await transformWithEsbuild(await readFile(file, 'utf8'), file, {
        format: 'iife',
        target: 'es2020',
        minify: true,
        define: { __ZR_WIDGET_LOADER_URL__: JSON.stringify(readWidgetLoaderUrl(process.env)) },
      });
      this.emitFile({ type: 'asset', fileName: 'radar-frame/widget-host.js', source: built.code });
    },
  };
}

export default defineConfig({
  plugins: [react(), widgetHostScript()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        radar: resolve(__dirname, 'radar.html'),
        'radar-frame': resolve(__dirname, 'radar-frame.html'),
        ...harnessPages,
      },
      // Built files are named by eight hex digits of their content hash.
      output: {
        hashCharacters: 'hex',
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: 'node',
    include: ['**/*.test.{ts,tsx}'],
    // The simulator suites have a config of their own: vitest.sim.config.ts.
    exclude: ['node_modules/**', 'dist/**', '**/sim.test.ts', '**/*.sim.test.ts'],
    restoreMocks: true,
    // A loaded CI machine runs the viem-heavy signing cases, and the first import of a large module
    // graph in a case, far past the 5 s default; a hang still fails, just later.
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
