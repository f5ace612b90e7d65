// Start-up time: from launching the process to the main page's first paint,
// warm (the engine's files already in the page cache). Prints, asserts nothing.
//
//   node bench/startup/startup_time.mjs   (after cmake --build build/dev)

import { Environment } from '../../tests/e2e/harness.mjs';

const RUNS = 5;
const env = await Environment.start();
const times = [];
try {
  for (let i = 0; i < RUNS + 1; i++) {
    const launched = Date.now();  // the driver starts the process on this request
    const s = await env.session();
    try {
      const paintedAt = await s.until(
        `(() => { const p = performance.getEntriesByType('paint')[0];
                  return p ? performance.timeOrigin + p.startTime : 0; })()`,
        'the first paint');
      if (i > 0) times.push(paintedAt - launched);  // the first run only warms the caches
    } finally {
      await s.end();
    }
  }
} finally {
  await env.stop();
}
times.sort((a, b) => a - b);
console.log(`process launch to first paint over ${RUNS} warm runs: median ${times[Math.floor(RUNS / 2)].toFixed(0)} ms, ` +
  `best ${times[0].toFixed(0)} ms, worst ${times[RUNS - 1].toFixed(0)} ms (goal <= 1000 ms)`);
