// A trader with the demo match market open in its window clicks "Top holders":
// the insight window opens on that market, lists the simulator's holders of
// the first runner largest first, shows each holder's all-time P&L as the
// simulator's leaderboard gives it, opens a holder's detail (the pair holder
// nets flat), labels a trader "Experienced" (outlined at once, kept in
// holder-labels.json), lists a live trade on the Activity tab within 5 s and
// none twice after the live socket is forced to reconnect, and after the
// market resolves shows the closed banner and asks for no more holders.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs, signedInHome, signInWithKey, switchToWindow as switchTo } from './page.mjs';
import { matchOdds, onBoard, openMarketFromNavigator } from './open-market.mjs';
import { eventually, simApp, simGet, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const event = board.events[0];
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };
// Trader 1 of the seeded traders holds 10 back and 10.3 lay in every market.
const PAIR_HOLDER = `0x5eed${'0'.repeat(28)}00000001`;

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-insight-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const holderRows = `[...document.querySelectorAll('[data-testid=insight-holder]')]`;
const rowOf = (wallet) => `document.querySelector('[data-testid=insight-holder][data-wallet="${wallet}"]')`;

const holdersAsked = async () => (await sim.control('GET', '/requests')).requests.data?.['/v2/holders'] ?? 0;

test('top holders opens from the market window and lists the simulator\'s holders', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'insight', async () => {
      await sim.control('POST', '/step?n=3');
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      const row = matchOdds(event);
      await s.until(onBoard(row), 'the match on the board', 30000);
      const main = await s.cmd('GET', '/window');
      const known = new Map([[main, 'main']]);
      await openMarketFromNavigator(s, row);
      const marketLabel = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
      await eventually(() => switchTo(s, marketLabel, known), 'the market window handle', 20000);
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      const action = `document.querySelector('button[title="Top holders"]')`;
      await s.until(`${action} != null`, 'the Top holders action', 20000);
      await s.run(`${action}.click();`);

      const insightLabel = await eventually(
        async () => (await labels(s)).find((l) => l.includes('::::marketInsightView::::')),
        'the insight window',
        20000,
      );
      assert.equal(insightLabel, `${marketLabel.split(':::')[0]}::::marketInsightView::::all`);
      const title = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${insightLabel}' });`);
      assert.ok(title.startsWith(event.title.split(' ')[0]) && title.includes(' - '), `${title} for ${event.title}`);
      await eventually(() => switchTo(s, insightLabel, known), 'the insight window handle', 20000);
      const params = await s.run(`const q = new URLSearchParams(location.hash.split('?')[1]); return { cond: q.get('cond'), yes: q.get('yes') };`);
      assert.match(params.cond, /^0x[0-9a-f]{64}$/);

      // The back list: the simulator's holders of the yes token, largest first, 20 of them.
      await s.until(`${holderRows}.length > 0`, 'holder rows', 20000);
      const answer = await simGet(sim, 'data', `/v2/holders?condition=${params.cond}&limit=20&min_balance=1`);
      const yesEntry = answer.data.find((e) => e.token_id === params.yes);
      const want = yesEntry.holders.map((h) => h.proxy_wallet);
      const shown = await s.run(`return ${holderRows}.map((r) => r.dataset.wallet);`);
      assert.deepEqual(shown, want);
      const shares = await s.run(`return ${holderRows}.map((r) => r.querySelector('[data-testid=insight-shares]').textContent);`);
      assert.equal(shares.length, want.length);

      // P&L chips of the rows on screen: the simulator's leaderboard figures.
      await s.until(`${holderRows}.slice(0, 5).every((r) => r.querySelector('[data-testid=insight-pnl]').dataset.pnl !== '')`, 'profiles of the first rows', 20000);
      const chips = await s.run(`return ${holderRows}.slice(0, 5).map((r) => [r.dataset.wallet, Number(r.querySelector('[data-testid=insight-pnl]').dataset.pnl)]);`);
      for (const [wallet, pnl] of chips) {
        const board = await simGet(sim, 'data', `/v2/leaderboard?time_period=all&limit=1&user=${wallet}`);
        assert.equal(pnl, board.data.pnl, wallet);
      }
      await sleep(500);
      await s.screenshot('insight-holders');

      // The pair holder's detail: both sides, flat with 10 pairs.
      await s.run(`${rowOf(PAIR_HOLDER)}.querySelector('[role=button]').click();`);
      await s.until(`${rowOf(PAIR_HOLDER)}.querySelector('[data-testid=insight-net]') != null`, 'the net position', 20000);
      const net = await s.run(`return ${rowOf(PAIR_HOLDER)}.querySelector('[data-testid=insight-net]').textContent;`);
      assert.match(net, /Net flat/);
      assert.match(net, /10 pairs/);
      assert.equal(await s.run(`return ${rowOf(PAIR_HOLDER)}.querySelectorAll('[data-testid=insight-position]').length;`), 2);
      await s.screenshot('insight-detail');

      // Labelled "Experienced": outlined at once and kept in the labels file.
      const first = want[0];
      await s.run(`${rowOf(first)}.querySelector('[data-testid=insight-name]').click();`);
      await s.run(`[...${rowOf(first)}.querySelectorAll('[data-testid=insight-label-menu] button')].find((b) => b.textContent.includes('Experienced')).click();`);
      await s.until(`${rowOf(first)}.dataset.label === 'blue'`, 'the row labelled');
      const file = join(env.dataHome, 'com.zentavrill.ridivedaza', 'holder-labels.json');
      await eventually(() => existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).labels?.[first]?.label === 'blue', 'the label in holder-labels.json', 5000);
      assert.equal(JSON.parse(readFileSync(file, 'utf8')).version, 1);
      await s.screenshot('insight-labelled');

      // Activity: the live socket subscribes to this market; a walk trade shows at once, and after a
      // forced reconnect (which reloads the 500 latest) no trade is listed twice.
      const liveOpened = async () => (await sim.control('GET', '/live-data')).connections?.['/'] ?? 0;
      const opened = await liveOpened();
      await s.run(`document.querySelector('[data-testid=insight-tab-activity]').click();`);
      await eventually(async () => (await liveOpened()) > opened, 'the activity socket', 10000);
      const tradeRows = `[...document.querySelectorAll('[data-testid=insight-trade]')]`;
      const newestTrade = async () => (await simGet(sim, 'data', `/v2/trades?condition=${params.cond}&limit=1`)).data[0];
      const stepUntilTraded = async () => {
        const before = (await newestTrade())?.transaction_hash;
        for (let i = 0; i < 10; i += 1) {
          await sim.control('POST', '/step?n=1');
          const now = await newestTrade();
          if (now && now.transaction_hash !== before) return now;
        }
        throw new Error('no walk trade in this market after 10 steps');
      };
      const live = await stepUntilTraded();
      await s.until(`${tradeRows}.some((r) => r.dataset.tx === '${live.transaction_hash}')`, 'the live trade in the list', 5000);
      await s.screenshot('insight-activity');
      const reopened = await liveOpened();
      await sim.control('POST', '/live-data', { close: 4000 });
      await eventually(async () => (await liveOpened()) > reopened, 'the activity socket reconnected', 10000);
      const after = await stepUntilTraded();
      await s.until(`${tradeRows}.some((r) => r.dataset.tx === '${after.transaction_hash}')`, 'a live trade after the reconnect', 5000);
      const txs = await s.run(`return ${tradeRows}.map((r) => r.dataset.tx);`);
      assert.equal(new Set(txs).size, txs.length, 'each trade listed once');
      await s.run(`document.querySelector('[data-testid=insight-tab-holders]').click();`);
      await s.until(`${holderRows}.length > 0`, 'holder rows again', 20000);

      // Resolved: the closed banner, and no holders request after it.
      await sim.control('POST', '/market-event', { type: 'market_resolved', market: params.cond, winning_asset_id: params.yes });
      // The next refresh (within 20 s) reads the market's state with the holders.
      await s.until(`document.querySelector('[data-testid=insight-closed]') != null`, 'the closed banner', 30000);
      assert.match(await s.run(`return document.querySelector('[data-testid=insight-closed]').textContent;`), /Market closed\. No more updates\./);
      const asked = await holdersAsked();
      await sleep(22000);
      assert.equal(await holdersAsked(), asked, 'no holders request after the market closed');
      await s.screenshot('insight-closed');
    });
  } finally {
    await s.end();
  }
});
