// The conditions of use as a new user meets them, against the simulator's
// identity API: the gate over a fresh profile's main window, "I accept" only
// once the text was read to its end, accepting closing the gate in every
// window and the service holding the acceptance; an acceptance made while
// the service is down holds locally and is sent at the next start; declining
// ends the app. The page's health reporters leave their records in the
// crash journal.
//
// Needs the `sim` build of the app (its identity API points at the
// simulator's fixed ports): build/sim, or ZR_SIM_APP_BINARY.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, TERMS_VERSION, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
const environments = [];

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-terms-' });
});
after(async () => {
  for (const env of environments) await env.stop();
  sim?.stop();
});

/** A fresh profile: an environment of its own, its data home empty. */
async function freshProfile() {
  const env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
  environments.push(env);
  return env;
}

const acceptances = async () => (await sim.control('GET', '/eula-acceptances')).acceptances;

const stored = (s, key) => s.run(`return JSON.parse(localStorage.getItem('${key}') ?? 'null');`);


const gateShown = `${q('terms-gate')} !== null`;

/** Reads the gate's text to its end, as a user scrolling would; answers when "I accept" is enabled. */
async function readToTheEnd(s) {
  await s.until(gateShown, 'the conditions of use', 30000);
  await s.run(`const body = ${q('terms-body')}; body.scrollTop = body.scrollHeight; body.dispatchEvent(new Event('scroll'));`);
  await s.until(`!${q('terms-accept')}.disabled`, '"I accept" to be enabled');
}

test('a new user reads the terms to the end and accepts them in every window, and is not asked again', { skip: missing ?? false }, async () => {
  const env = await freshProfile();
  let s = await env.session({ terms: false });
  try {
    await withScreenshotOnFailure(s, 'terms-accept', async () => {
      await s.until(gateShown, 'the conditions of use', 30000);
      const gate = await s.run(`const dialog = document.querySelector('[role=dialog]');
        const body = ${q('terms-body')};
        return { label: document.getElementById(dialog.getAttribute('aria-labelledby'))?.textContent,
          disabled: ${q('terms-accept')}.disabled, footer: ${q('terms-footer')}.textContent,
          left: body.scrollHeight - body.scrollTop - body.clientHeight,
          top: ${q('terms-gate')}.getBoundingClientRect().top };`);
      assert.deepEqual(
        { ...gate, left: gate.left > 24 },
        { label: 'Conditions of use', disabled: true, footer: 'Scroll to the end to continue.', left: true, top: 30 },
      );
      await s.screenshot('terms-gate');

      // A second window opened before accepting shows the gate too.
      const main = await s.cmd('GET', '/window');
      const label = '0x77__dot__2:::marketView';
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketView', width: 700, height: 500 });`);
      const second = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the second window', 20000);
      await s.cmd('POST', '/window', { handle: second });
      await s.until(gateShown, 'the gate in the second window', 30000);
      await s.cmd('POST', '/window', { handle: main });

      // Half way down is not the end.
      await s.run(`const body = ${q('terms-body')}; body.scrollTop = (body.scrollHeight - body.clientHeight) / 2; body.dispatchEvent(new Event('scroll'));`);
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(await s.run(`return ${q('terms-accept')}.disabled;`), true);
      await readToTheEnd(s);
      assert.equal(await s.run(`return ${q('terms-footer')}.textContent;`), 'You must accept these terms to use Zentavrill Ridivedaza.');
      await s.run(`${q('terms-accept')}.click();`);
      await s.until(`${q('terms-gate')} === null`, 'the gate to close in main');
      await s.cmd('POST', '/window', { handle: second });
      await s.until(`${q('terms-gate')} === null`, 'the gate to close in the second window');
      await s.cmd('POST', '/window', { handle: main });

      const accepted = await stored(s, 'acceptedTiC');
      assert.equal(accepted.version, TERMS_VERSION);
      assert.match(accepted.acceptedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    });
  } finally {
    await s.end();
  }

  // The next start shows no gate.
  s = await env.session({ terms: false });
  try {
    await withScreenshotOnFailure(s, 'terms-restart', async () => {
      await s.until(`document.getElementById('root')?.firstElementChild != null`, 'the page', 30000);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(await s.run(`return ${gateShown};`), false);
    });
  } finally {
    await s.end();
  }
});

test('the service holds the acceptance with its digest, and a restart sends nothing more', { skip: missing ?? false }, async () => {
  const env = await freshProfile();
  const before = (await acceptances()).length;
  let s = await env.session({ terms: false });
  try {
    await withScreenshotOnFailure(s, 'terms-service', async () => {
      await readToTheEnd(s);
      await s.run(`${q('terms-accept')}.click();`);
      await s.until(`${q('terms-gate')} === null`, 'the gate to close');
      const accepted = await stored(s, 'acceptedTiC');
      const bodies = await eventually(async () => {
        const all = (await acceptances()).slice(before);
        return all.length > 0 ? all : null;
      }, 'the acceptance at the service', 20000);
      assert.equal(bodies.length, 1);
      assert.deepEqual(Object.keys(bodies[0]).sort(), ['acceptedAt', 'appVersion', 'textSha256', 'version']);
      assert.equal(bodies[0].version, '2.1');
      assert.equal(bodies[0].appVersion, '2.0.51');
      assert.match(bodies[0].textSha256, /^[0-9a-f]{64}$/);
      assert.equal(bodies[0].acceptedAt, accepted.acceptedAt);
      assert.equal(await stored(s, 'pendingEulaAcceptance'), null);
    });
  } finally {
    await s.end();
  }

  s = await env.session({ terms: false });
  try {
    await withScreenshotOnFailure(s, 'terms-service-restart', async () => {
      await s.until(`document.getElementById('root')?.firstElementChild != null`, 'the page', 30000);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(await s.run(`return ${gateShown};`), false);
      assert.equal((await acceptances()).length, before + 1);
    });
  } finally {
    await s.end();
  }
});

test('an acceptance made while the service is down holds, and the next start sends it', { skip: missing ?? false }, async () => {
  const env = await freshProfile();
  const before = (await acceptances()).length;
  await sim.control('POST', '/modes', { eula_unavailable: true });
  let s = await env.session({ terms: false });
  let accepted;
  try {
    await withScreenshotOnFailure(s, 'terms-offline', async () => {
      await readToTheEnd(s);
      await s.run(`${q('terms-accept')}.click();`);
      await s.until(`${q('terms-gate')} === null`, 'the gate to close');
      const queued = await eventually(() => stored(s, 'pendingEulaAcceptance'), 'the queued acceptance', 20000);
      accepted = await stored(s, 'acceptedTiC');
      assert.equal(queued.acceptedAt, accepted.acceptedAt);
      assert.equal((await acceptances()).length, before);
    });
  } finally {
    await s.end();
    await sim.control('POST', '/modes', { eula_unavailable: false });
  }

  s = await env.session({ terms: false });
  try {
    await withScreenshotOnFailure(s, 'terms-offline-next-start', async () => {
      // An empty list is no answer yet: wait for the entry itself.
      const sent = await eventually(
        async () => {
          const fresh = (await acceptances()).slice(before);
          return fresh.length > 0 ? fresh : null;
        },
        'the queued acceptance at the service',
        30000,
      );
      assert.equal(sent.length, 1);
      assert.equal(sent[0].acceptedAt, accepted.acceptedAt);
      await s.until(`localStorage.getItem('pendingEulaAcceptance') === null`, 'the queue to be cleared');
      assert.equal(await s.run(`return ${gateShown};`), false);
    });
  } finally {
    await s.end();
  }
});

test('"Decline and exit" ends the app with code 0 and journals why', { skip: missing ?? false }, async () => {
  const env = await freshProfile();
  const { session: s, status } = await env.sessionRecordingExit('terms-decline', { terms: false });
  try {
    await s.until(gateShown, 'the conditions of use', 30000);
    // The app may be gone before the driver hears back from the page.
    await s.run(`${q('terms-decline')}.click();`).catch(() => {});
    await eventually(() => existsSync(status) && readFileSync(status, 'utf8').trim() !== '', 'the app to exit', 20000);
    assert.equal(readFileSync(status, 'utf8').trim(), '0');
    assert.ok(env.journalRecords().some((l) => l.k === 'intent' && l.reason === 'eula-declined'), JSON.stringify(env.journalRecords()));
  } finally {
    await s.end();
  }
});

test('a 3 s block of the main page leaves a severe stall beside its first memory sample', { skip: missing ?? false }, async () => {
  const env = await freshProfile();
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'terms-stall', async () => {
      const mem = await eventually(() => env.journalRecords().find((l) => l.k === 'mem' && l.kind === 'main'), 'the first mem record', 30000);
      assert.equal(mem.n, 1);
      assert.match(mem.s, /^[0-9a-f]{8}$/);
      // Start-up under load may have left stalls of its own: only later lines count.
      const seen = env.journalRecords().length;
      await s.run(`const end = Date.now() + 3000; while (Date.now() < end) { /* the page's thread is held */ }`);
      const stall = await eventually(() => env.journalRecords().slice(seen).find((l) => l.k === 'stall'), 'the stall record', 30000);
      assert.equal(stall.severe, 1);
      assert.ok(stall.worstMs >= 2000 && stall.worstMs <= 3500, JSON.stringify(stall));
    });
  } finally {
    await s.end();
  }
});
