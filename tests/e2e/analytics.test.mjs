// A trader signs in against the exchange simulator as the wallet with the
// seeded account history and opens "#/analytics", with the app's time zone
// pinned to one with daylight-saving changes: for "All time" the six tiles
// and the five statement lines are the reference's figures as the page
// formats money; "Sync" is off while a sync runs; a click on a calendar day
// shows only that day's figures; the odds and hourly views list the
// reference's bands and slots; the cumulative chart draws.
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
import { simActivity, simApp, simMissing, startSimulator } from './sim-run.mjs';
import { analyticsFigures, pageRow, statementRecords } from '../reference/account-figures.mjs';

const ZONE = 'Europe/Berlin';
// The reference reads days and hours in this process's zone: the app's.
process.env.TZ = ZONE;

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The key that trades through its proxy wallet, the one with the seeded account history.
const key = board.wallets.find((w) => w.signature_type === 1).private_key;
// The seeded history lies before the scenario clock, which starts with the run.
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let env;
before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-analytics-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir, TZ: ZONE } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

// Money as the page writes it: US dollars with two decimals and no grouping, an amount below half a cent as 0.
const usd = new Intl.NumberFormat('en-US', {
  style: 'currency',
  currency: 'USD',
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
  useGrouping: false,
});
const money = (micro) => usd.format(Math.abs(micro) < 5000 ? 0 : micro / 1e6);
/** Two decimals, halves upward, no trailing zeros, −0 as 0. */
function percent(value) {
  const rounded = Math.floor(Number((value * 100).toPrecision(12)) + 0.5) / 100;
  return `${rounded === 0 ? 0 : rounded}%`;
}

/** The texts the page should show for these reference figures. */
function expected(figures) {
  const { summary, kpis } = figures;
  return {
    tiles: {
      net: money(kpis.totalProfit),
      trades: String(kpis.numberOfBets),
      avgStake: money(kpis.numberOfBets > 0 ? kpis.totalStakes / kpis.numberOfBets : 0),
      roi: percent(kpis.roi),
      volume: money(kpis.totalStakes),
    },
    lines: {
      gross: money(summary.gross),
      fees: summary.feesListed > 0 || summary.feesNotListed === 0 ? money(-summary.fees) : '—',
      rebates: money(summary.rebates),
      rewards: money(summary.rewards),
      net: money(summary.net),
    },
  };
}

const value = (id) => `${q(id)}?.querySelector('[data-part=value]')?.textContent`;
const amount = (id) => `${q(id)}?.querySelector('[data-part=amount]')?.textContent`;
const tilesJs = `return {
  net: ${value('kpi-net')}, trades: ${value('kpi-trades')}, avgStake: ${value('kpi-avg-stake')},
  roi: ${value('kpi-roi')}, volume: ${value('kpi-volume')},
};`;
const linesJs = `return {
  gross: ${amount('pnl-gross')}, fees: ${amount('pnl-fees')}, rebates: ${amount('pnl-rebates')},
  rewards: ${amount('pnl-rewards')}, net: ${amount('pnl-net')},
};`;
const view = (id) => `document.querySelector('[data-view=${id}]').click();`;
const synced = `${q('kpi-sync')} && !${q('kpi-sync')}.disabled`;

test('the analytics page shows the reference figures of the account', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'analytics', async () => {
      await signInWithKey(s, key, `${q('navigator')} !== null`, 'the signed-in home page');
      const core = await s.run(`return JSON.parse(localStorage.getItem('core') ?? '{}');`);
      const wallet = String(core.walletAddress).toLowerCase();
      const rows = (await simActivity(sim, wallet)).map(pageRow);
      const records = statementRecords(rows, wallet);
      assert.ok(records.length > 100, `${records.length} records`);
      const all = analyticsFigures(records);
      const want = expected(all);

      await s.run(`location.hash = '#/analytics';`);
      await s.until(`${q('analytics-page')} !== null`, 'the analytics page', 20000);
      await s.until(`${synced} && ${value('kpi-trades')} === '${want.tiles.trades}'`, 'the synced archive', 60000);
      assert.deepEqual(await s.run(tilesJs), want.tiles);
      // The chart of the overview draws a line.
      await s.until(`document.querySelector('[data-testid=cumulative-chart] .recharts-area-curve')?.getAttribute('d')?.length > 10`, 'the cumulative chart', 10000);
      await new Promise((r) => setTimeout(r, 1200));
      await s.screenshot('analytics-overview');

      // A sync the page starts keeps its button off until it ends.
      await sim.control('POST', '/knobs', { action: 'lag', path: '/v2/activity', service: 'data', lag_ms: 3000 });
      await s.run(`${q('kpi-sync')}.click();`);
      await s.until(`${q('kpi-sync')}.disabled && ${q('kpi-sync')}.textContent === 'Syncing'`, 'the running sync', 5000);
      await sim.control('DELETE', '/knobs');
      await s.until(synced, 'the end of the sync', 60000);
      assert.deepEqual(await s.run(tilesJs), want.tiles);

      // The statement of all time.
      await s.run(view('pnl'));
      await s.until(`${q('pnl-statement')} !== null`, 'the P&L view');
      assert.equal(await s.run(`return ${q('range-label')}.textContent;`), 'All time');
      assert.deepEqual(await s.run(linesJs), want.lines);
      assert.equal(await s.run(`return ${q('pnl-trades')}.textContent;`), `Trades: ${all.summary.trades}`);
      await s.until(`!${q('pnl-open')}.textContent.includes('Loading positions')`, 'the open positions');
      await s.screenshot('analytics-pnl');

      // A calendar day: the busiest one, reached month by month from this one.
      const busiest = Object.entries(all.daily).sort((a, b) => b[1].rows - a[1].rows)[0][0];
      const now = new Date();
      const back = (now.getFullYear() - Number(busiest.slice(0, 4))) * 12 + now.getMonth() + 1 - Number(busiest.slice(5, 7));
      for (let i = 0; i < back; i++) await s.run(`${q('month-previous')}.click();`);
      await s.run(`document.querySelector('[data-day="${busiest}"]').click();`);
      const day = expected(analyticsFigures(records, busiest, busiest));
      await s.until(`${value('kpi-trades')} === '${day.tiles.trades}'`, 'the figures of the day');
      assert.deepEqual(await s.run(tilesJs), day.tiles);
      assert.deepEqual(await s.run(linesJs), day.lines);
      assert.match(await s.run(`return document.querySelector('[data-day="${busiest}"]').className;`), /zv-an-day--single/);
      await s.screenshot('analytics-pnl-day');

      // Back to all time: the odds bands and the hourly slots of the reference.
      await s.run(`${q('range-menu')}.querySelector('button').click();`);
      await s.run(`${q('range-menu')}.querySelector('[data-option=allTime]').click();`);
      await s.until(`${value('kpi-trades')} === '${want.tiles.trades}'`, 'all time again');
      await s.run(view('odds'));
      await s.until(`${q('odds-view')} !== null`, 'the odds view');
      const bands = await s.run(`return [...document.querySelectorAll('[data-testid=odds-view] [data-line]')].map((l) => l.textContent);`);
      assert.deepEqual(
        bands.map((b) => b.split('Avg')[0]),
        all.odds.map((b) => b.range),
      );
      all.odds.forEach((b, i) => assert.ok(bands[i].includes(`${b.bets} Bets`) && bands[i].endsWith(money(b.profitLoss)), bands[i]));
      await s.run(`document.querySelector('[data-testid=odds-view] [data-line]').click();`);
      await s.until(`${q('odds-table')} !== null`, 'the activity of the first band');
      assert.equal(
        await s.run(`return ${q('odds-table')}.querySelectorAll('.zv-an-odds-line').length;`),
        all.odds[0].bets,
      );
      await new Promise((r) => setTimeout(r, 1200));
      await s.screenshot('analytics-odds');

      await s.run(view('byHours'));
      await s.until(`${q('hourly-view')} !== null`, 'the hourly view');
      const slots = await s.run(`return [...document.querySelectorAll('[data-testid=hourly-view] [data-line]')].map((l) => l.textContent);`);
      assert.equal(slots.length, 12);
      all.slots.forEach((slot, i) => {
        const label = `${String(slot.hour).padStart(2, '0')}-${String(slot.hour + 2).padStart(2, '0')}h`;
        assert.ok(slots[i].startsWith(`${label}${slot.bets} ${slot.bets === 1 ? 'bet' : 'bets'}`), `${slots[i]} vs ${label} ${slot.bets}`);
        assert.ok(slots[i].endsWith(slot.bets > 0 ? money(slot.profitLoss) : '--'), slots[i]);
      });
      await s.screenshot('analytics-hourly');
    });
  } finally {
    await s.end();
  }
});
