// The suites that run against the exchange simulator (files named sim.test.ts
// or *.sim.test.ts), in Node, with the simulator started once for all of them.
// scripts/test runs this after the dev build, which builds the simulator.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['**/sim.test.ts', '**/*.sim.test.ts'],
    exclude: ['node_modules/**', 'dist/**'],
    globalSetup: ['./shell/test-support/exchange-sim-setup.ts'],
    // Each worker is its own process, so it reads the run CAs at its start.
    pool: 'forks',
    restoreMocks: true,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
