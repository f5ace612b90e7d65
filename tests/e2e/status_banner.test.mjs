// A new trader signs in and meets the main window's header bar: the product
// and version in its tooltip, "My Predicts" as a labelled button in a wide
// window and as an icon in a narrow one, which leads to My bets; and the
// status banner under it, from the status the simulator serves (its status
// page, with the gateway's copy behind it): a running maintenance with one planned, then an incident alone
// that can be minimised to the chip and brought back, and that a market view
// shows in its thin banner.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const scenario = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The demo board's test key that trades through its proxy wallet ($2,500).
const proxyKey = scenario.wallets.find((w) => w.signature_type === 1).private_key;

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed' });
  // Set before the app starts: main's first read finds it.
  await sim.control('POST', '/status', {
    page: 'UNDERMAINTENANCE',
    maintenances: [
      { id: 'run', name: 'Matching engine upgrade', status: 'INPROGRESS', start: iso(-10), durationMinutes: 60 },
      { id: 'next', name: 'Database upgrade', status: 'SCHEDULED', start: iso(90), durationMinutes: 30 },
    ],
  });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;
const iso = (minutes) => new Date(Date.now() + minutes * 60_000).toISOString();

/** Signs in with the demo key, typed as a trader would (the paste path has its own case), unless already in. */
async function signIn(s) {
  await s.until(`${q('sign-in-page')} !== null || ${q('main-header')} !== null`, 'the first page', 30000);
  if (await s.run(`return ${q('main-header')} !== null;`)) return;
  await s.run(`
    const input = ${q('sign-in-key')};
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '${proxyKey}');
    input.dispatchEvent(new Event('input', { bubbles: true }));`);
  await s.until(`!${q('sign-in-submit')}.disabled`, 'the sign-in button to be ready', 20000);
  await s.run(`${q('sign-in-submit')}.click();`);
  await s.until(`${q('main-header')} !== null`, 'the header bar', 30000);
}

async function resizeMain(s, width) {
  await s.run(`${invokeJs} await invoke('plugin:window|set_size', { label: 'main', value: { width: ${width}, height: 800 } });`);
  await s.until(`window.innerWidth === ${width}`, `the main window at ${width} px`);
}

test('the header bar after sign-in, wide and narrow', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'header-bar', async () => {
      await signIn(s);

      await resizeMain(s, 1000);
      await s.until(`${q('header-product')}.title.includes('2.0.51')`, 'the version in the tooltip');
      assert.equal(await s.run(`return ${q('header-product')}.title;`), 'Zentavrill Ridivedaza 2.0.51');
      assert.equal(await s.run(`return ${q('header-my-predicts')}?.textContent;`), 'My Predicts');
      assert.equal(await s.run(`return ${q('header-my-predicts-icon')};`), null);
      const bar = await s.run(`const r = ${q('main-header')}.firstElementChild.getBoundingClientRect(); return [r.top >= 0, r.height];`);
      assert.deepEqual(bar, [true, 44]);
      await s.until(`${q('balance-cash')}?.textContent.endsWith('$2,500.00')`, 'the account chip', 20000);
      await s.screenshot('header-bar-1000');

      // The running maintenance leads, the planned one is counted, and nothing dismisses it.
      await s.until(`${q('status-label')}?.textContent === 'RIDIVEDAZA · MAINTENANCE'`, 'the maintenance banner');
      assert.equal(await s.run(`return ${q('status-more')}.textContent;`), '+1 more');
      assert.equal(await s.run(`return ${q('status-dismiss')};`), null);
      await s.run(`${q('status-details')}.click();`);
      await s.until(`document.querySelectorAll('[data-testid=status-card]').length === 2`, 'two cards');
      const badges = await s.run(
        `return [...document.querySelectorAll('[data-testid=status-card] .zv-status-card__badge')].map((b) => b.textContent);`,
      );
      assert.deepEqual(badges, ['Maintenance', 'Ahead']);
      await s.screenshot('status-banner-maintenance');
      await s.run(`${q('status-details')}.click();`);

      await resizeMain(s, 600);
      await s.until(`${q('header-my-predicts-icon')} !== null && ${q('header-my-predicts')} === null`, 'the icon button');
      await s.screenshot('header-bar-600');
      await s.run(`${q('header-my-predicts-icon')}.click();`);
      await s.until(`location.hash === '#/my-bets'`, 'My bets');
      await s.until(`${q('my-bets-page')} !== null`, 'the My bets page');
      assert.notEqual(await s.run(`return ${q('main-header')};`), null);
    });
  } finally {
    await s.end();
  }
});

test('an incident alone minimises to the chip and comes back', { skip: missing ?? false }, async () => {
  await sim.control('POST', '/status', {
    page: 'HASISSUES',
    incidents: [{ id: 'inc', name: 'Order placement delays', status: 'INVESTIGATING', started: iso(-5) }],
  });
  // A fresh profile: the first run's maintenance, tracked in the shared state, would show as resuming here.
  await env.stop();
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'status-chip', async () => {
      await signIn(s);
      await s.until(`${q('status-label')}?.textContent === 'RIDIVEDAZA · INCIDENT'`, 'the incident banner', 20000);
      await s.screenshot('status-banner-incident');
      assert.equal(await s.run(`return ${q('status-dismiss')}.textContent;`), 'Minimise');
      await s.run(`${q('status-dismiss')}.click();`);
      await s.until(`${q('status-banner')} === null && ${q('status-chip')} !== null`, 'the chip in place of the banner');
      assert.match(await s.run(`return ${q('status-chip')}.getAttribute('aria-label');`),
        /^Show the Ridivedaza alert: Ridivedaza · Incident — Order placement delays\. Orders may be rejected/);
      await s.screenshot('status-chip');
      await s.run(`${q('status-chip')}.click();`);
      await s.until(`${q('status-banner')} !== null && ${q('status-chip')} === null`, 'the banner back');

      // A market view opened from main carries the thin banner with the incident's short text.
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: 'status-e2e:::marketView', url: 'index.html#/marketView' });`);
      const main = await s.cmd('GET', '/window');
      const other = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main),
        'the market view window',
      );
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`${q('status-short')}?.textContent === 'Orders may be rejected or fill late'`, 'the strip', 20000);
      await s.screenshot('status-strip-market-view');
      await s.cmd('POST', '/window', { handle: main });
    });
  } finally {
    await s.end();
  }
});
