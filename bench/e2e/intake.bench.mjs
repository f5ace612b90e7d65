// The stream intake of one market window of the real app under the
// simulator's flood of one market. Prints (1) the messages per second the
// page took in and whether any was lost (the flood's `seq` numbers, checked in
// the page as each stream-data event arrives; goal: none lost at >= 5,000/s),
// (2) the longest main-thread block (goal <= 8 ms) and (3) the delay from the
// simulator's send (its wall clock in the frame's `timestamp`) to the event's
// arrival in the page, p50 and p99. Asserts nothing.
//
//   node bench/e2e/intake.bench.mjs [seconds] [frames per second]
//
// Needs the `sim-check` (or `sim`) build of the app, as the end-to-end cases
// do: ZR_SIM_APP_BINARY, and the simulator from ZR_SIM_SERVER_BINARY or a build.
// Uses the simulator's fixed ports, so run it under the end-to-end lock.

import { simMissing } from '../../tests/e2e/sim-run.mjs';
import { demoBoard, openOutrightWindow, withSignedInApp } from './market-window.mjs';

const seconds = Number(process.argv[2]) || 20;
const rate = Number(process.argv[3]) || 5000;
const missing = simMissing();
if (missing) {
  console.log(`intake bench skipped: ${missing}`);
  process.exit(0);
}

const { scenario, outright, proxyKey } = demoBoard({ wallClock: true });
const flooded = outright.markets[0].conditionId;

// Installed in the market window in front of the page's own event entry: it
// reads the flood's lines with two patterns and hands every event on as it
// came. Keys are in byte order, so a flood line ends `"seq":n,"timestamp":"ms"}`.
// A 4 ms timer's lateness gives the main thread's blocks (WebKit has no
// long-task entries).
const probe = `
  const st = { seqs: [], delays: [], first: 0, last: 0, maxBlock: 0, blocks: 0 };
  const pattern = /"seq":(\\d+),"timestamp":"(\\d+)"}\\r\\n/g;
  const original = window.__zrEvent;
  window.__zrEvent = (event, payload, source) => {
    if (st.on && typeof payload === 'string' && event.startsWith('stream-data')) {
      const now = performance.timeOrigin + performance.now();
      for (const m of payload.matchAll(pattern)) {
        st.seqs.push(Number(m[1]));
        st.delays.push(now - Number(m[2]));
        if (!st.first) st.first = now;
        st.last = now;
      }
    }
    return original(event, payload, source);
  };
  let expected = performance.now() + 4;
  const tick = () => {
    const now = performance.now();
    if (st.on) {
      const late = now - expected;
      if (late > st.maxBlock) st.maxBlock = late;
      if (late > 8) st.blocks += 1;
    }
    expected = now + 4;
    setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
  window.__zrIntakeProbe = {
    start() { st.seqs = []; st.delays = []; st.first = st.last = 0; st.maxBlock = 0; st.blocks = 0; st.on = true; },
    read() { st.on = false; return st; },
  };`;

const at = (sorted, share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))] ?? NaN;

await withSignedInApp(scenario, proxyKey, 'zr-bench-intake-', async (s, sim) => {
  await openOutrightWindow(s, outright);
  await s.run(probe);
  await new Promise((r) => setTimeout(r, 1000));
  await s.run(`window.__zrIntakeProbe.start();`);
  await sim.control('POST', '/flood', { market: flooded, rate, seconds });
  await new Promise((r) => setTimeout(r, seconds * 1000 + 2000));
  const st = await s.run(`return window.__zrIntakeProbe.read();`);
  const flood = await sim.control('GET', '/flood');
  const stats = await sim.control('GET', '/stats');
  await sim.control('DELETE', '/flood');
  await s.screenshot('bench-intake');

  const seen = new Set(st.seqs);
  let lost = 0;
  for (let n = 1; n <= flood.sent; n += 1) if (!seen.has(n)) lost += 1;
  const outOfOrder = st.seqs.filter((n, i) => i > 0 && n < st.seqs[i - 1]).length;
  const span = (st.last - st.first) / 1000;
  const delays = [...st.delays].sort((a, b) => a - b);
  console.log(`flood ${flood.sent} of ${flood.frames} frames at ${rate}/s on one market`);
  console.log(`market connections dropped by the simulator as too slow: ${stats.dropped_slow_clients}`);
  console.log(
    `taken in: ${st.seqs.length} frames over ${span.toFixed(1)} s, ${(st.seqs.length / (span || 1)).toFixed(0)} per second; lost ${lost}, out of order ${outOfOrder}, twice ${st.seqs.length - seen.size} (goal: none lost at >= 5,000/s)`,
  );
  console.log(`longest main-thread block: ${st.maxBlock.toFixed(1)} ms, ${st.blocks} blocks over 8 ms (goal <= 8 ms)`);
  console.log(`send to page arrival: p50 ${at(delays, 0.5).toFixed(1)} ms, p99 ${at(delays, 0.99).toFixed(1)} ms`);
});
