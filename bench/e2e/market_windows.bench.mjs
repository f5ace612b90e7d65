// Market windows of the real app side by side. Prints (1) the memory (PSS) of
// the app's web processes after each added market window, 1 to 5 windows, and
// what each window added; (2) with those windows' ladders live under the
// simulator's flood of their markets, the main thread's busy share per second
// at p95 (from the lateness of a 4 ms timer in every window) and each ladder's
// paint interval at p95 (cadence 33 ms, goal <= 50 ms: the design gives
// windows processes of their own if one process cannot hold it). Asserts
// nothing.
//
//   node bench/e2e/market_windows.bench.mjs [seconds] [frames per second]
//
// Needs the `sim-check` (or `sim`) build of the app, as the end-to-end cases
// do: ZR_SIM_APP_BINARY, and the simulator from ZR_SIM_SERVER_BINARY or a build.
// Uses the simulator's fixed ports, so run it under the end-to-end lock.

import { readFileSync, readdirSync } from 'node:fs';

import { matchOdds, navigatorMarket, openMarketFromNavigator, outrightOdds } from '../../tests/e2e/open-market.mjs';
import { eventually, simMissing } from '../../tests/e2e/sim-run.mjs';
import { demoBoard, ladders, paintProbe, withSignedInApp } from './market-window.mjs';

const seconds = Number(process.argv[2]) || 30;
const rate = Number(process.argv[3]) || 500;
const missing = simMissing();
if (missing) {
  console.log(`market windows bench skipped: ${missing}`);
  process.exit(0);
}

const { scenario, proxyKey } = demoBoard();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const p95 = (sorted) => sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))] ?? NaN;

// Every process under `root`, by /proc's parent links.
function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const [child, p] of parent) if (p === pid) out.push(child), walk(child);
  };
  walk(root);
  return out;
}

// PSS in MiB of each web process the app started.
function webProcessPss(driverPid) {
  const out = [];
  for (const pid of descendants(driverPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const kb = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      out.push({ pid, mib: kb / 1024 });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// The lateness of a 4 ms timer, summed per whole second: the share of it the
// main thread was busy with something else.
const busyProbe = `
  const busy = new Map();
  let expected = performance.now() + 4;
  const tick = () => {
    const now = performance.now();
    const late = Math.max(0, now - expected);
    const second = Math.floor(now / 1000);
    busy.set(second, (busy.get(second) ?? 0) + late);
    expected = now + 4;
    setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
  window.__zrBusyProbe = {
    reset() { busy.clear(); },
    read() { return [...busy.values()].map((ms) => Math.min(1, ms / 1000)); },
  };`;

// Five market windows a trader opens from the navigator's board: each with one
// of its market's condition ids, for the flood.
const [football, moreMarkets, tennis, outright] = ['90001', '90002', '90010', '90020'].map((id) =>
  scenario.events.find((e) => e.id === id),
);
const btts = moreMarkets.markets.find((m) => m.sportsMarketType === 'both_teams_to_score');
const firstSet = tennis.markets.find((m) => m.sportsMarketType === 'tennis_first_set_winner');
const markets = [
  { row: matchOdds(football), condition: football.markets[0].conditionId },
  { row: navigatorMarket(football, 'Both Teams to Score', btts.groupItemTitle), condition: btts.conditionId },
  { row: matchOdds(tennis), condition: tennis.markets[0].conditionId },
  { row: navigatorMarket(tennis, 'Set Markets', firstSet.groupItemTitle), condition: firstSet.conditionId },
  { row: outrightOdds(outright), condition: outright.markets[0].conditionId },
];

await withSignedInApp(scenario, proxyKey, 'zr-bench-market-windows-', async (s, sim, env) => {
  const main = await s.cmd('GET', '/window');
  await sleep(2000);
  const sum = (list) => list.reduce((n, p) => n + p.mib, 0);
  const before = webProcessPss(env.driver.pid);
  console.log(`main window only: ${before.length} web process(es), PSS ${sum(before).toFixed(1)} MiB`);

  const windows = [];
  const opened = new Set();
  let last = sum(before);
  for (const { row, condition } of markets) {
    if (windows.length >= 5) break;
    await s.cmd('POST', '/window', { handle: main });
    const known = await s.cmd('GET', '/window/handles');
    await openMarketFromNavigator(s, row);
    let handle;
    try {
      handle = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => !known.includes(h)),
        'a new window',
        8000,
      );
    } catch {
      continue; // this market's window was already open
    }
    await s.cmd('POST', '/window', { handle });
    const label = await s.run(`return window.__ZR_WINDOW__?.label ?? '';`);
    if (!label.endsWith(':::marketView') || opened.has(label)) continue;
    opened.add(label);
    await s.until(`${ladders}.length >= 1 && document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'its ladders', 30000);
    windows.push({ handle, label, condition });
    await sleep(3000);
    const now = webProcessPss(env.driver.pid);
    console.log(
      `${windows.length} market window(s): ${now.length} web process(es), PSS ${sum(now).toFixed(1)} MiB, this window added ${(sum(now) - last).toFixed(1)} MiB`,
    );
    last = sum(now);
  }

  const shown = [];
  for (const w of windows) {
    await s.cmd('POST', '/window', { handle: w.handle });
    await s.run(paintProbe + busyProbe);
    w.ladders = await s.run(`return ${ladders}.map((l) => l.dataset.selectionId);`);
    shown.push(...w.ladders);
  }
  // The flood goes round every market of the events the windows show, at most 20.
  const events = scenario.events.filter((e) => e.markets.some((m) => windows.some((w) => w.condition === m.conditionId)));
  const flooded = events.flatMap((e) => e.markets.map((m) => m.conditionId)).slice(0, 20);
  for (const w of windows) {
    await s.cmd('POST', '/window', { handle: w.handle });
    await s.run(`window.__zrPaintProbe.reset(); window.__zrBusyProbe.reset();`);
  }
  await sim.control('POST', '/flood', { markets: flooded, rate, seconds });
  await sleep(seconds * 1000);
  const stats = await sim.control('GET', '/stats');
  const flood = await sim.control('GET', '/flood');
  await sim.control('DELETE', '/flood');
  console.log(
    `${shown.length} ladders in ${windows.length} windows; flood ${flood.sent} of ${flood.frames} frames at ${rate}/s round ${flooded.length} markets; connections dropped as too slow: ${stats.dropped_slow_clients}`,
  );
  for (const w of windows) {
    await s.cmd('POST', '/window', { handle: w.handle });
    const { paints } = await s.run(`return window.__zrPaintProbe.read();`);
    const busy = (await s.run(`return window.__zrBusyProbe.read();`)).sort((a, b) => a - b);
    console.log(`window ${w.label}: main thread busy per second p95 ${(100 * p95(busy)).toFixed(0)} %`);
    for (const id of w.ladders) {
      const starts = paints[id] ?? [];
      const intervals = starts.slice(1).map((t, i) => t - starts[i]).sort((a, b) => a - b);
      console.log(`  ladder …${id.slice(-6)}: ${starts.length} paints, paint interval p95 ${p95(intervals).toFixed(1)} ms (goal <= 50 ms)`);
    }
  }
  await s.screenshot('bench-market-windows');
});
