// Ten live ladders on one page in the real web view: the store changes every
// 10 ms, each ladder paints at its 33 ms cadence, for 30 s. Prints the main
// thread's busy share per second and the worst ladder's paint interval, both
// at p95, beside their goals. Asserts nothing.
//
//   node bench/web/ladder-view.mjs [seconds]   (after cmake --build build/dev)

import { Environment } from '../../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2]) || 30;
const env = await Environment.start();
try {
  const s = await env.session();
  try {
    await s.cmd('POST', '/url', { url: 'zentavrill://app/ladder-harness.html?view=live&ladders=10&every=10' });
    await s.until(`document.body.dataset.live === 'painted'`, 'the live ladders');
    const result = await s.cmd('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        window.__ladderView.bench({ seconds: ${seconds} }).then((r) => done({ ok: r }), (e) => done({ err: String(e) }));`,
      args: [],
    });
    if (result?.err) throw new Error(result.err);
    const r = result.ok;
    const pct = (v) => `${(v * 100).toFixed(1)} %`;
    console.log(`${r.ladders} ladders, ${r.paints} paints in ${seconds} s`);
    console.log(
      `main-thread busy share per second: p95 ${pct(r.busyShareP95)}, median ${pct(r.busyShareMedian)} (goal: p95 < 50 %)`,
    );
    console.log(
      `worst ladder's paint interval: p95 ${r.worstLadderPaintIntervalP95.toFixed(1)} ms (goal: p95 <= 50 ms)`,
    );
  } finally {
    await s.end();
  }
} finally {
  await env.stop();
}
