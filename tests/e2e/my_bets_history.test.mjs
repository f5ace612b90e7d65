// My bets' History tab against the simulator, signed in with the demo
// board's first wallet (a plain key, its own funder): "My Predicts" opens the
// page on History, each market's group totals the market's whole activity as
// the reference does, "Load more" brings in older rows, and a market whose
// activity is read too slowly shows no total. Then the other tabs on the same
// account: Positions lists what the reference shows of the wallet's positions
// (its settled seeded ones left out), each card's backdrop through the image
// cache; Tiers shows the tier set at the simulator and the rebates, Rewards
// the reference's 30-day total.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY. Skipped
// with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, signInWithKey } from './page.mjs';
import { simActivity, simApp, simMissing, simPositions, startSimulator } from './sim-run.mjs';
import { marketNetTotals, pageRow, rebateTotals, rewardWindow, shownPositionCount, stampMs } from '../reference/account-figures.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const first = board.wallets[0];
// The address of that key; the sign-in below checks it is the one the page signs in with.
const wallet = '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a';
// The seeded history lies before the scenario clock, which starts with the run.
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };
// Two deposits placed among the rows the first "Load more" brings in; no market, so each is a card of its own.
const OLD_DEPOSIT = 7.77;

let sim;
let env;
before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-history-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

/** Puts two deposits just older than the 120th newest row, so the first 100 rows leave them out and 150 hold them. */
async function plantOldDeposits() {
  const stamps = (await simActivity(sim, wallet)).map((r) => stampMs(r.timestamp)).sort((a, b) => b - a);
  assert.ok(stamps.length > 150, `the seeded history has ${stamps.length} rows`);
  const at = Math.floor(stamps[119] / 1000) - 1;
  const rows = [1, 2].map((n) => ({
    type: 'DEPOSIT',
    usdc_size: OLD_DEPOSIT,
    transaction_hash: `0x${String(n).repeat(64)}`,
    timestamp: at - n,
  }));
  assert.deepEqual(await sim.control('POST', '/activity', { wallet, rows }), { appended: 2 });
}

// What the tab shows: each group card's market, total and count, and the cards of old deposits.
const shownJs = `return {
  groups: [...document.querySelectorAll('[data-testid=activity-group]')].map((g) => ({
    market: g.dataset.market,
    total: g.querySelector('[data-testid=group-total]').textContent,
    count: g.querySelector('[data-testid=group-count]').textContent,
  })),
  oldDeposits: [...document.querySelectorAll('[data-testid=activity-card][data-kind=movement]')]
    .filter((c) => c.textContent.includes('+$${OLD_DEPOSIT}')).length,
  cards: document.querySelectorAll('[data-testid=activity-card]').length,
};`;
const settled = `${q('history-load-more')}?.textContent === 'Load more' && ${q('history-groups')} !== null`;

const dollars = (text) => Number(text.replace(/[$,+]/g, ''));
const usd = (units) => `$${(units / 1e6).toFixed(2)}`;

// The position cards: their markets, and whether each backdrop came through the image cache and has faded in.
const positionsJs = `return [...document.querySelectorAll('[data-testid=position-card]')].map((c) => {
  const img = c.querySelector('img.zv-backdrop');
  const drawn = !!img && img.complete && img.naturalWidth > 0 && Number(getComputedStyle(img).opacity) > 0.1;
  return { market: c.dataset.conditionId, src: img?.getAttribute('src') ?? '', drawn };
});`;

test('History groups the account activity with the reference totals and pages with "Load more"', { skip: missing ?? false }, async () => {
  await plantOldDeposits();
  await sim.control('POST', '/tiers', { address: wallet, tier: 2, wv_30d: 25000 });
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'my-bets-history', async () => {
      await signInWithKey(s, first.private_key, `${q('navigator')} !== null`, 'the signed-in home page', wallet);
      const core = await s.run(`return JSON.parse(localStorage.getItem('core') ?? '{}');`);
      assert.equal(String(core.walletAddress).toLowerCase(), wallet);

      await s.run(`${q('header-my-predicts')}.click();`);
      await s.until(`${q('my-bets-page')} !== null`, 'the My bets page', 20000);
      assert.match(await s.run(`return document.querySelector('[role=tab][aria-selected=true]').textContent;`), /History/);
      await s.until(settled, 'the history with its "Load more" button', 60000);
      const before = await s.run(shownJs);
      await s.screenshot('my-bets-history-first');

      // Every market group holds the market's whole activity: its total and count are the reference's.
      const reference = marketNetTotals((await simActivity(sim, wallet)).map(pageRow));
      const markets = before.groups.filter((g) => g.market.startsWith('0x'));
      assert.ok(markets.length > 0, JSON.stringify(before.groups));
      for (const group of markets) {
        const want = reference[group.market];
        assert.ok(want, `a reference total for ${group.market}`);
        assert.equal(group.count, `${want.count} trades`, group.market);
        assert.ok(Math.abs(dollars(group.total) - want.micro / 1e6) <= 0.005 + 1e-9, `${group.market}: ${group.total} vs ${want.micro}`);
      }
      assert.equal(before.oldDeposits, 0, 'the old deposits wait for "Load more"');

      await s.run(`${q('history-load-more')}.click();`);
      await s.until(
        `[...document.querySelectorAll('[data-testid=activity-card][data-kind=movement]')].filter((c) => c.textContent.includes('+$${OLD_DEPOSIT}')).length === 2`,
        'the two old deposits',
        60000,
      );
      const more = await s.run(shownJs);
      assert.ok(more.cards >= before.cards + 2, `${before.cards} → ${more.cards} cards`);
      // The market groups were whole already: older rows change none of them.
      for (const group of markets) assert.deepEqual(more.groups.find((g) => g.market === group.market), group);
      await s.run(`[...document.querySelectorAll('[data-testid=activity-card][data-kind=movement]')]
        .find((c) => c.textContent.includes('+$${OLD_DEPOSIT}')).scrollIntoView({ block: 'center' });`);
      await s.screenshot('my-bets-history-more');

      // An open group lists its rows.
      await s.run(`document.querySelector('[data-testid=activity-group] button').click();`);
      await s.until(`document.querySelectorAll('[data-testid=activity-line]').length > 0`, 'the open group’s rows');
      await s.run(`document.querySelector('[data-testid=activity-group]').scrollIntoView({ block: 'start' });`);
      await s.screenshot('my-bets-history-open-group');

      // A market whose activity answers after the tab has given up on it (10 s): shown afresh, its
      // group keeps the rows it has and shows no total, saying why.
      const slow = markets[0].market;
      await sim.control('POST', '/knobs', { action: 'lag', path: '/v2/activity', service: 'data', lag_ms: 12000, condition: slow });
      await s.run(`${q('tab-positions')}.click();`);
      await s.until(`${q('history-tab')} === null`, 'the Positions tab');
      await s.run(`${q('tab-history')}.click();`);
      const slowTotal = `document.querySelector('[data-testid=activity-group][data-market="${slow}"] [data-testid=group-total]')`;
      await s.until(`${slowTotal}?.textContent === '—'`, 'the slow market without a total', 60000);
      assert.equal(
        await s.run(`return ${slowTotal}.title;`),
        "Couldn't load all of this market's trades just now, so no total is shown.",
      );
      await s.screenshot('my-bets-history-partial');
      await sim.control('DELETE', '/knobs');

      // Positions: what the reference shows of the wallet's positions, the badge counting them.
      const positions = await simPositions(sim, wallet);
      const hidden = positions.filter((p) => ['seeded-resolved-winner', 'seeded-priced-out'].includes(p.slug));
      assert.equal(hidden.length, 2, 'the simulator seeds the two settled positions');
      const shownCount = shownPositionCount(positions);
      assert.equal(shownCount, positions.length - 2);
      await s.run(`${q('tab-positions')}.click();`);
      await s.until(
        `document.querySelectorAll('[data-testid=position-card]').length === ${shownCount}`,
        `${shownCount} position cards`,
        30000,
      );
      assert.equal(await s.run(`return ${q('tab-positions-badge')}?.textContent;`), String(shownCount));
      await s.until(`(() => { ${positionsJs} })().every((c) => c.drawn)`, 'every position backdrop drawn', 30000);
      const cards = await s.run(positionsJs);
      for (const c of cards) assert.match(c.src, /^zvimg:\/\/localhost\/\d+\/https%3A%2F%2Fimages\.zentavrill\.test%2F/, c.market);
      const shownMarkets = cards.map((c) => c.market);
      for (const p of hidden) assert.ok(!shownMarkets.includes(p.condition_id), `${p.slug} is hidden`);
      const unpriced = positions.find((p) => p.slug === 'seeded-unpriced');
      assert.ok(unpriced && !('current_price' in unpriced));
      assert.ok(shownMarkets.includes(unpriced.condition_id), 'a position without a price is listed');
      await s.screenshot('my-bets-positions-seeded');
      // The page fits the window below its title bar: after all the scrolling above, nothing outside it moved.
      assert.deepEqual(
        await s.run(`const w = document.querySelector('.titlebar-offset'); return [w.scrollTop, w.scrollHeight <= w.clientHeight];`),
        [0, true],
      );

      // Tiers: the tier the simulator holds for the wallet, and the rebates of its activity.
      const nowS = Math.floor(Date.now() / 1000);
      const ledger = rewardWindow((await simActivity(sim, wallet)).map(pageRow), nowS);
      const month = (type) => ledger.entries.filter((e) => e.type === type).reduce((sum, e) => sum + Math.round(e.usdcSize * 1e6), 0);
      await s.run(`${q('tier-tab')}.click();`);
      await s.until(`${q('tier-card')}?.textContent.includes('Silver')`, 'the Silver tier card', 20000);
      await s.until(`${q('rebates-card')} !== null`, 'the rebates', 30000);
      // All time from the whole archive, the last 30 days from the rewards ledger.
      const allTime = rebateTotals((await simActivity(sim, wallet)).map(pageRow), Date.now());
      for (const [kind, type] of [['taker', 'TAKER_REBATE'], ['maker', 'MAKER_REBATE']]) {
        const want = [usd(allTime[`${kind}Total`]), usd(month(type))];
        await s.until(
          `JSON.stringify([...${q(`rebates-${kind}`)}.children].slice(1).map((c) => c.textContent)) === ${JSON.stringify(JSON.stringify(want))}`,
          `the ${kind} rebates, ${want.join(' and ')}`,
          20000,
        );
      }
      assert.match(await s.run(`return ${q('rebates-card')}.textContent;`), /All time/);
      await s.screenshot('my-bets-tiers-silver');

      // Rewards: the last 30 days of the ledger, as the reference counts them.
      await s.run(`${q('tab-rewards')}.click();`);
      await s.until(`${q('rewards-total')}?.textContent === ${JSON.stringify(usd(ledger.micro))}`, `the 30-day total ${usd(ledger.micro)}`, 30000);
      assert.equal(await s.run(`return ${q('rewards-count')}.textContent;`), String(ledger.count));
      await s.screenshot('my-bets-rewards');
    });
  } finally {
    await s.end();
  }
});
