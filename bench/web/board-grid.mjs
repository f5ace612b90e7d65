// The board grid in the real web view: 2,000 matches and 2,000 futures on the
// board harness page, the navigator's filter switching between them ten times.
// Prints, per direction, the time from the filter change to the first paint and
// the longest main-thread block while the grid renders its way to the end of
// the list (estimated from the lateness of a 4 ms timer). Asserts nothing.
//
//   node bench/web/board-grid.mjs [rounds]   (after cmake --build build/dev)

import { Environment } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2]) || 10;
const env = await Environment.start();
try {
  const s = await env.session();
  try {
    await s.cmd('POST', '/url', { url: 'zentavrill://app/board-harness.html' });
    await s.until(
      `document.querySelector('[data-testid="board-harness"]')?.dataset.type === 'matches'`,
      'the board harness',
    );
    const width = await s.cmd('POST', '/execute/sync', { script: 'return window.innerWidth;', args: [] });
    // A round can outlast one driver call, so the page keeps the answer until it is asked.
    await s.run(`window.__boardGridResult = null;
      window.__boardGridBench({ rounds: ${rounds} }).then((r) => (window.__boardGridResult = { ok: r }),
        (e) => (window.__boardGridResult = { err: String(e) }));`);
    await s.until('window.__boardGridResult !== null', 'the benchmark rounds', rounds * 90_000);
    const result = await s.run('return window.__boardGridResult;');
    if (result?.err) throw new Error(result.err);
    const median = (values) => {
      const sorted = [...values].sort((a, b) => a - b);
      return sorted[Math.floor(sorted.length / 2)] ?? 0;
    };
    const ms = (v) => `${v.toFixed(1)} ms`;
    console.log(`board grid, ${width} px wide, ${rounds} filter changes`);
    for (const to of ['matches', 'futures']) {
      const runs = result.ok.filter((r) => r.to === to);
      if (runs.length === 0) continue;
      console.log(
        `to ${runs[0].events} ${to}: filter change to first paint median ${ms(median(runs.map((r) => r.firstPaintMs)))}, ` +
          `worst ${ms(Math.max(...runs.map((r) => r.firstPaintMs)))}; longest main-thread block while catching up ` +
          `median ${ms(median(runs.map((r) => r.longestBlockMs)))}, worst ${ms(Math.max(...runs.map((r) => r.longestBlockMs)))}; ` +
          `all blocks in the page after ${ms(median(runs.map((r) => r.caughtUpMs)))} (median)`,
      );
      for (const r of runs.filter((one) => !one.caughtUp))
        console.log(`  not caught up: ${r.blocksShown} of ${r.events} blocks after ${ms(r.caughtUpMs)}`);
    }
  } finally {
    await s.end();
  }
} finally {
  await env.stop();
}
