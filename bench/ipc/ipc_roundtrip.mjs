// IPC round trip, page -> C++ -> page, through the real bridge and dispatcher,
// with the bare echo handler (same script world, no parsing or dispatch) as
// the floor. Prints figures and ratios; asserts nothing.
//
//   node bench/ipc/ipc_roundtrip.mjs        (after cmake --build build/dev)

import { Environment } from '../../tests/e2e/harness.mjs';

const SEQUENTIAL = 10000;
const IN_FLIGHT = 1000;
const ROUNDS = 10;

const pageBench = `
  const sequential = ${SEQUENTIAL}, inFlight = ${IN_FLIGHT}, rounds = ${ROUNDS};
  let nextId = 1;
  const waiting = new Map();
  document.addEventListener('zr-answer', (e) => {
    const a = JSON.parse(e.detail);
    const done = waiting.get(a.id);
    if (done) { waiting.delete(a.id); done(a); }
  });
  const call = (channel) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    // Both channels carry the same message text; only what answers differs.
    document.dispatchEvent(new CustomEvent(channel, { detail: JSON.stringify({ id, cmd: 'signer_is_loaded', args: {} }) }));
  });
  const stats = async (channel) => {
    // The page clock ticks in whole milliseconds, so one call cannot be timed
    // alone: time chunks of 100 sequential calls and take each chunk's mean.
    const chunk = 100;
    const times = [];
    for (let c = 0; c < sequential / chunk; c++) {
      const t0 = performance.now();
      for (let i = 0; i < chunk; i++) await call(channel);
      times.push((performance.now() - t0) / chunk);
    }
    times.sort((a, b) => a - b);
    let best = 0;
    for (let r = 0; r < rounds; r++) {
      const t0 = performance.now();
      await Promise.all(Array.from({ length: inFlight }, () => call(channel)));
      best = Math.max(best, inFlight / ((performance.now() - t0) / 1000));
    }
    return { median: times[Math.floor(times.length / 2)], p99: times[Math.floor(times.length * 0.99)], perSecond: best };
  };
  // Warm up both paths before measuring either.
  for (let i = 0; i < 500; i++) { await call('zr-invoke'); await call('zr-echo'); }
  const echo = await stats('zr-echo');
  const bridge = await stats('zr-invoke');
  return { echo, bridge };
`;

const env = await Environment.start();
try {
  const s = await env.session();
  try {
    await s.until(`document.readyState === 'complete'`, 'the main page');
    await s.cmd('POST', '/timeouts', { script: 600000 });
    const { echo, bridge } = await s.run(pageBench);
    const f = (v) => v.toFixed(3);
    console.log(`per-call latency from the means of 100-call chunks (${SEQUENTIAL} calls)`);
    console.log(`bare echo:   median ${f(echo.median)} ms  p99 ${f(echo.p99)} ms  ${Math.round(echo.perSecond)} calls/s with ${IN_FLIGHT} in flight`);
    console.log(`real bridge: median ${f(bridge.median)} ms  p99 ${f(bridge.p99)} ms  ${Math.round(bridge.perSecond)} calls/s with ${IN_FLIGHT} in flight`);
    console.log(`ratios: median ${(bridge.median / echo.median).toFixed(2)}x the echo (goal <= 1.3x), ` +
      `throughput ${((100 * bridge.perSecond) / echo.perSecond).toFixed(0)}% of the echo (goal >= 70%)`);
  } finally {
    await s.end();
  }
} finally {
  await env.stop();
}
