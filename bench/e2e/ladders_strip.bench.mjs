// Four live outright ladders in one market window of the real app, against the
// exchange simulator flooding their four markets for 30 s. Prints each
// ladder's paint interval at p95 (the paint cadence is 33 ms; goal <= 50 ms),
// the strip's commits per second (goal <= 10) and the warm-up pings the
// simulator received (goal: at most one per 1,750 ms). Asserts nothing.
//
//   node bench/e2e/ladders_strip.bench.mjs [seconds] [frames per second]
//
// Needs the `sim-check` (or `sim`) build of the app, as the end-to-end cases
// do: ZR_SIM_APP_BINARY, and the simulator from ZR_SIM_SERVER_BINARY or a build.
// Uses the simulator's fixed ports, so run it under the end-to-end lock.

import { simMissing } from '../../tests/e2e/sim-run.mjs';
import { demoBoard, ladders, openOutrightWindow, paintProbe, q, withSignedInApp } from './market-window.mjs';

const seconds = Number(process.argv[2]) || 30;
const rate = Number(process.argv[3]) || 2000;
const missing = simMissing();
if (missing) {
  console.log(`ladders strip bench skipped: ${missing}`);
  process.exit(0);
}

const { scenario, outright, proxyKey } = demoBoard();

const p95 = (sorted) => sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))] ?? NaN;

await withSignedInApp(scenario, proxyKey, 'zr-bench-ladders-strip-', async (s, sim) => {
  await openOutrightWindow(s, outright);
  // Three ladders open by default: the fourth runner is added by hand.
  for (let i = 0; i < 4 && (await s.run(`return ${ladders}.length;`)) < 4; i += 1) {
    await s.run(`
      const add = ${q('runner-add')};
      const option = [...add.options].find((o) => o.value);
      if (option) { add.value = option.value; add.dispatchEvent(new Event('change', { bubbles: true })); }`);
    await new Promise((r) => setTimeout(r, 300));
  }
  const shown = await s.run(`return ${ladders}.map((l) => l.dataset.selectionId);`);
  await s.run(paintProbe);
  await new Promise((r) => setTimeout(r, 1000));

  await s.run(`window.__zrPaintProbe.reset();`);
  await sim.control('DELETE', '/requests');
  const started = Date.now();
  await sim.control('POST', '/flood', { markets: outright.markets.map((m) => m.conditionId), rate, seconds });
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const elapsed = (Date.now() - started) / 1000;
  const { commits, paints } = await s.run(`return window.__zrPaintProbe.read();`);
  const flood = await sim.control('GET', '/flood');
  const counts = (await sim.control('GET', '/requests')).requests.clob;
  const stats = await sim.control('GET', '/stats');
  await sim.control('DELETE', '/flood');
  await s.screenshot('bench-ladders-strip');

  const warm = ['/ok', '/price', '/midpoint'].reduce((n, path) => n + (counts[path] ?? 0), 0);
  console.log(`${shown.length} ladders; flood ${flood.sent} of ${flood.frames} frames at ${rate}/s over ${elapsed.toFixed(1)} s`);
  console.log(`market connections dropped by the simulator as too slow: ${stats.dropped_slow_clients}`);
  for (const id of shown) {
    const starts = paints[id] ?? [];
    const intervals = starts.slice(1).map((t, i) => t - starts[i]).sort((a, b) => a - b);
    console.log(
      `ladder …${id.slice(-6)}: ${starts.length} paints, paint interval p95 ${p95(intervals).toFixed(1)} ms (goal <= 50 ms)`,
    );
  }
  console.log(`strip commits per second: ${(commits / elapsed).toFixed(2)} (goal <= 10)`);
  console.log(
    `warm pings at the simulator: ${warm} in ${elapsed.toFixed(1)} s, one per ${warm ? ((elapsed * 1000) / warm).toFixed(0) : '∞'} ms (goal: at most one per 1,750 ms)`,
  );
});
