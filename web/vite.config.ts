/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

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

export default defineConfig({
  plugins: [react()],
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
