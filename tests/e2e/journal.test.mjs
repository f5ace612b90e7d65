// The crash journal of the real app: the environment first, heartbeats with
// the process counters, and a native line when the process is sent SIGSEGV.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

const journalLines = () => env.journalRecords();

async function waitForLine(pred, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const line = journalLines().find(pred);
    if (line) return line;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(journalLines())}`);
    await sleep(200);
  }
}

test('the journal starts with env, a window event brings a heartbeat, SIGSEGV leaves the native line', async () => {
  const s = await env.session();
  let crashed = false;
  try {
    await withScreenshotOnFailure(s, 'journal', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const first = await waitForLine((l) => l.k === 'env', 'the env record');
      assert.equal(journalLines()[0].k, 'env');
      assert.equal(first.ra, null);
      assert.equal(first.arch, 'x86_64');
      assert.equal(first.v, '2.0.51');
      assert.match(first.wv2, /^\d+\.\d+\.\d+$/);
      assert.equal(first.mods[0].o, 'app');

      // A window that comes and goes is a window event: the next heartbeat
      // comes within 5 s instead of a minute.
      const main = await s.cmd('GET', '/window');
      await s.run(
        `${invokeJs} await invoke('plugin:window|create', { label: 'radar-1', url: 'radar.html', width: 400, height: 300 });`,
      );
      const stats = (await s.cmd('GET', '/window/handles')).find((h) => h !== main);
      await s.cmd('POST', '/window', { handle: stats });
      await s.run(`${invokeJs} invoke('plugin:window|close');`).catch(() => {});
      await s.cmd('POST', '/window', { handle: main });
      await waitForLine((l) => l.k === 'win' && l.ph === 'destroyed', 'the window record');
      const hb = await waitForLine((l) => l.k === 'hb', 'a heartbeat', 15000);
      for (const key of ['privMB', 'handles', 'thr', 'up', 'wall', 'churn', 'wins']) {
        assert.equal(typeof hb[key], 'number', `${key} in ${JSON.stringify(hb)}`);
      }
      assert.ok(hb.privMB > 0 && hb.handles > 3 && hb.thr > 1, JSON.stringify(hb));
      assert.equal(hb.mtLag, null, 'the first heartbeat only posts the first probe');

      const pid = Number(first.sid.split('-')[0]);
      crashed = true;
      process.kill(pid, 'SIGSEGV');
      const native = await waitForLine((l) => l.k === 'native', 'the native line', 10000);
      const lines = journalLines();
      assert.deepEqual(lines[lines.length - 1], native);
      assert.deepEqual(Object.keys(native), ['k', 'code', 'mod', 'off', 'mt', 't', 'sid']);
      assert.equal(native.code, '0x0000000B');
      assert.equal(typeof native.mod, 'string');
      assert.notEqual(native.mod, '?');
      assert.match(native.off, /^0x[0-9A-F]+$/);
      assert.equal(native.sid, first.sid);
    });
  } finally {
    await s.end().catch((e) => {
      if (!crashed) throw e;
    });
  }
});
