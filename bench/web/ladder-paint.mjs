// Ladder paint time in the real web view: a full repaint of the 171-row
// ladder (all rows and the header), and ten such ladders repainted with moved
// depth every 33 ms, summed per cycle: redrawing only the cells that changed,
// as the live view does, then every cell; 10 s in all. Prints, asserts nothing.
//
//   node bench/web/ladder-paint.mjs   (after cmake --build build/dev)

import { Environment } from "../../tests/e2e/harness.mjs";

const env = await Environment.start();
try {
  const s = await env.session();
  try {
    await s.cmd("POST", "/url", {
      url: "zentavrill://app/ladder-harness.html?look=dark-v2",
    });
    await s.until(
      `document.body.dataset.painted === 'dark-v2'`,
      "the harness page",
    );
    const result = await s.cmd("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        window.__ladderBench({ seconds: 10 }).then((r) => done({ ok: r }), (e) => done({ err: String(e) }));`,
      args: [],
    });
    if (result?.err) throw new Error(result.err);
    const {
      fullRepaint: f,
      tenLadderCycle: t,
      tenLadderCycleEveryCell: e,
    } = result.ok;
    const ms = (v) => `${v.toFixed(2)} ms`;
    console.log(
      `full repaint of the 171-row ladder: median ${ms(f.median)}, p95 ${ms(f.p95)} over ${f.samples} batches (goal: median <= 2 ms)`,
    );
    console.log(
      `ten ladders every 33 ms, paint per cycle: median ${ms(t.median)}, p95 ${ms(t.p95)} over ${t.samples} cycles (goal: p95 <= 16.7 ms)`,
    );
    console.log(
      `  the same, every cell redrawn: median ${ms(e.median)}, p95 ${ms(e.p95)} over ${e.samples} cycles`,
    );
  } finally {
    await s.end();
  }
} finally {
  await env.stop();
}
