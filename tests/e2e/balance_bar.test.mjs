// The balance bar in the main window's header as a new trader meets it,
// against the exchange simulator's funds wallet (an EOA with pUSD, old
// USDC.e, a fixed positions value and winning shares of a resolved market,
// auto-redeem only partly approved): the key typed on the sign-in page signs
// in, the bar shows the wallet's four figures, the exchange saw only accepted
// signed calls, a click after a ledger change shows the new cash, a click with
// every chain node and the CLOB's balance read failing keeps the last figures
// as stale, the eye hides them for good, and "Log Out" asks first.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports and chain nodes): build/sim, or ZR_SIM_APP_BINARY. Skipped with
// the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs, signInWithKey } from './page.mjs';
import { simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const scenarios = join(root, 'tools/exchange-sim/scenarios');
const board = JSON.parse(readFileSync(join(scenarios, 'demo-board.json'), 'utf8'));
const funds = JSON.parse(readFileSync(join(scenarios, 'funds-wallet.json'), 'utf8'));
// The funds wallet's test key (the scenario names the wallet by address only).
const fundsKey = '0x57d614ab3d241337599f56f4c76b54b465e95ea6a18504c912b740b9decc614b';
const fundsWallet = funds.wallets[0].address;
const scenario = {
  ...board,
  wallets: [...board.wallets, ...funds.wallets],
  events: [...board.events, ...funds.events],
  market_events: [...(board.market_events ?? []), ...funds.market_events],
  // A trader identity already held, so signing in leads straight to the home page.
  maker: {
    ...board.maker,
    identities: [
      ...board.maker.identities,
      { wallet: fundsWallet, nickname: 'funds-e2e', confirmed: true, email: 'funds-e2e@example.test' },
    ],
  },
};

const WARNING = 'rgb(245, 158, 11)';
const REDEEM = 'rgb(250, 204, 21)';

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

async function resizeMain(s, width) {
  await s.run(`${invokeJs} await invoke('plugin:window|set_size', { label: 'main', value: { width: ${width}, height: 800 } });`);
  await s.until(`window.innerWidth === ${width}`, `the main window at ${width} px`);
}

// A figure of the bar: its text and how its amount is drawn.
const figure = (s, id) =>
  s.run(`
    const button = ${q(id)};
    if (!button) return null;
    const amount = getComputedStyle(button.querySelector('strong'));
    return { text: button.textContent, title: button.title, color: amount.color, filter: amount.filter,
             decoration: amount.textDecorationStyle };`);

test('the funds wallet signs in; its balance bar refreshes, goes stale, hides and logs out', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'balance-bar', async () => {
      await signInWithKey(s, fundsKey, `${q('main-header')} !== null`, 'the header bar', fundsWallet);
      await s.until(`${q('balance-bar')} !== null`, 'the balance bar in the header', 20000);
      await s.until(`${q('balance-redeemable')}?.textContent.endsWith('$12.34')`, 'the redeemable figure', 30000);

      const portfolio = await figure(s, 'balance-portfolio');
      const cash = await figure(s, 'balance-cash');
      const redeemable = await figure(s, 'balance-redeemable');
      assert.equal(portfolio.text, 'Portfolio $1,334.56');
      assert.equal(cash.text, 'Cash $1,234.56');
      assert.equal(cash.title, 'Click to refresh balance');
      assert.equal(redeemable.text, 'Redeemable $12.34');
      assert.equal(redeemable.color, REDEEM);
      assert.equal(redeemable.decoration, 'dotted');
      assert.equal(redeemable.title, 'Auto-redeem is only partly on. Click to check it at Ridivedaza.');
      assert.equal(await s.run(`return ${q('balance-usdce')}.textContent;`), 'USDC.e $0.50');
      await s.screenshot('balance-bar-signed-in');

      // A narrow window shows icons in place of the first three labels.
      await resizeMain(s, 500);
      await s.until(`${q('balance-cash')}.textContent === '$ $1,234.56'`, 'the icons of a narrow window');
      assert.equal((await figure(s, 'balance-portfolio')).text, '◔ $1,334.56');
      assert.equal((await figure(s, 'balance-redeemable')).text, '↺ $12.34');
      await s.screenshot('balance-bar-narrow');
      await resizeMain(s, 1200);
      await s.until(`${q('balance-cash')}.textContent === 'Cash $1,234.56'`, 'the labels again');

      // Signing in derived the API key (level 1) and read the CLOB's balance with it (level 2);
      // the exchange refused no signature.
      const { auth } = await sim.control('GET', '/stats');
      assert.ok(auth.l1_ok > 0 && auth.l2_ok > 0, JSON.stringify(auth));
      assert.equal(auth.l1_refused, 0);
      assert.equal(auth.l2_refused, 0);

      // New funds on the chain show after a click on Cash.
      await sim.control('POST', '/ledger', { address: fundsWallet, pusd: 2000 });
      await s.run(`${q('balance-cash')}.click();`);
      await s.until(`${q('balance-cash')}.textContent === 'Cash $2,000.00'`, 'the new cash figure', 20000);
      assert.equal((await figure(s, 'balance-portfolio')).text, 'Portfolio $2,100.00');

      // Every chain node and the CLOB's balance read down: a click keeps the last figures, as stale.
      const before = (await sim.control('GET', '/stats')).rpc_requests;
      await sim.control('POST', '/modes', { rpc: 'unavailable' });
      await sim.control('POST', '/knobs', { path: '/balance-allowance', action: 'status', status: 503 });
      await s.run(`${q('balance-cash')}.click();`);
      await s.until(`${q('balance-cash')}.title.startsWith('Balance could not be refreshed')`, 'the stale title', 30000);
      const stale = await figure(s, 'balance-cash');
      assert.equal(stale.text, 'Cash $2,000.00');
      assert.equal(stale.color, WARNING);
      assert.match(stale.title, /^Balance could not be refreshed — showing the last known value \(\d+s\)\nClick to refresh balance$/);
      // The read went to the build's node and to each of the three public ones.
      const after = (await sim.control('GET', '/stats')).rpc_requests;
      for (const node of ['main', 'rpc1', 'rpc2', 'rpc3']) assert.ok(after[node] > before[node], `${node}: ${JSON.stringify(after)}`);
      await s.screenshot('balance-bar-stale');

      // The eye blurs every figure; the setting is stored and holds through a refresh.
      await s.run(`${q('balance-eye')}.click();`);
      await s.until(`getComputedStyle(${q('balance-cash')}.querySelector('strong')).filter.startsWith('blur')`, 'blurred figures');
      await s.screenshot('balance-bar-hidden');
      const stored = await s.run(`return JSON.parse(localStorage.getItem('settings') ?? 'null')?.global?.hideBalance;`);
      assert.equal(stored, true);
      await s.run(`${q('balance-cash')}.click();`);
      await new Promise((r) => setTimeout(r, 1000));
      for (const id of ['balance-portfolio', 'balance-cash', 'balance-redeemable']) assert.match((await figure(s, id)).filter, /^blur/, id);
      assert.equal(await s.run(`return ${q('balance-eye')}.getAttribute('aria-pressed');`), 'true');

      // "Log Out" asks first, then returns to the sign-in panel with the key unloaded.
      const dialogButton = (text) =>
        `[...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent === '${text}')`;
      await s.run(`${q('balance-logout')}.click();`);
      await s.until(`${dialogButton('Log Out')} != null && ${dialogButton('Cancel')} != null`, 'the log-out question');
      await s.screenshot('balance-bar-logout-question');
      await s.run(`${dialogButton('Log Out')}.click();`);
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in page again');
      assert.equal(await s.run(`return ${q('balance-bar')};`), null);
    });
  } finally {
    await s.end();
  }
});
