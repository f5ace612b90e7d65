// A trader signs in and picks the Crypto category: the 15-minute up/down
// board lists the coins in table order with live prices moving and the
// window counting down; "Next" shows when the next window starts; a Bitcoin
// row opens its market window under the up/down name. "Weekly" then shows
// the week's price targets around each live price, and a level opens its
// market window.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY. Skipped
// with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs, signInWithKey } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [], crypto_boards: true };
const TABLE_ORDER = ['btc', 'eth', 'sol', 'xrp', 'hype', 'bnb', 'doge', 'zec'];
const WEEKLY_ORDER = ['btc', 'eth', 'sol', 'xrp'];

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-crypto-boards-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const signIn = (s) => signInWithKey(s, proxyKey, `${q('navigator')} !== null`, 'the navigator on the home page');
const QUARTER_HOUR_MS = 15 * 60 * 1000;
/** Waits, when less than `ms` is left of the current 15-minute window, until the next has begun. */
async function clearOfRollover(ms) {
  const left = QUARTER_HOUR_MS - (Date.now() % QUARTER_HOUR_MS);
  if (left < ms) await new Promise((r) => setTimeout(r, left + 2000));
}
const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
const rows = `[...document.querySelectorAll('[data-testid=crypto-rows] .zv-crypto-row')]`;
const rowOf = (coin) => `document.querySelector('[data-testid=crypto-rows] .zv-crypto-row[data-coin=${coin}]')`;
const countdown = `${q('crypto-countdown')}?.textContent ?? ''`;
const segment = (name) =>
  `[...document.querySelectorAll('[data-testid=crypto-banner] .zv-segment')].find((b) => b.textContent === ${JSON.stringify(name)})`;

test('the crypto up/down board, tried as a new trader would', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'crypto-boards', async () => {
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in screen', 30000);
      await signIn(s);

      // The case follows one 15-minute window from the board to its settled market: started in
      // a window's last 90 s it would see the board roll over midway, so it waits for the next.
      await clearOfRollover(90000);

      // The category menu: Crypto, whose markets view is the 15-minute board.
      await s.run(`document.querySelector('[data-testid=category-picker] > button').click();`);
      await s.until(`document.querySelector('[data-testid=category-picker] [role=menu]') != null`, 'the category menu');
      await s.run(
        `[...document.querySelectorAll('[data-testid=category-picker] [role=menuitem]')].find((b) => b.textContent.includes('Crypto')).click();`,
      );
      await s.until(`${q('crypto-updown-board')} != null`, 'the up/down board', 20000);
      await s.until(`${rows}.length === ${TABLE_ORDER.length}`, 'a row for every coin', 30000);
      assert.deepEqual(await s.run(`return ${rows}.map((r) => r.dataset.coin);`), TABLE_ORDER);
      assert.ok((await s.run(`return ${q('crypto-banner')}.textContent;`)).includes('15-minute window'));

      // Live prices move and the window counts down.
      await s.until(`${rowOf('btc')}.querySelector('[data-testid=crypto-live]').textContent.startsWith('$')`, 'a live Bitcoin price', 20000);
      const firstPrices = await s.run(`return ${rows}.map((r) => r.querySelector('[data-testid=crypto-live]').textContent).join('|');`);
      const firstCountdown = await s.run(`return ${countdown};`);
      assert.match(firstCountdown, /^Ends in \d+:\d\d$/);
      await s.until(`${countdown} !== ${JSON.stringify(firstCountdown)}`, 'the countdown to move', 5000);
      await s.until(
        `${rows}.map((r) => r.querySelector('[data-testid=crypto-live]').textContent).join('|') !== ${JSON.stringify(firstPrices)}`,
        'the live prices to move',
        20000,
      );
      // Every row has its Up and Down prices in cents, adding to 100.
      const pills = await s.run(`return ${rows}.map((r) => r.getAttribute('aria-label'));`);
      for (const label of pills) {
        const [, up, down] = label.match(/Up (\d+)¢, Down (\d+)¢/) ?? [];
        assert.equal(Number(up) + Number(down), 100, label);
      }
      await s.screenshot('crypto-boards-15m');

      // "Next": when the next window starts, its price to beat set at its start.
      await s.run(`${segment('Next')}.click();`);
      await s.until(`${countdown}.startsWith('Starts in')`, 'the next window counting to its start', 10000);
      await s.until(`${rows}.length === ${TABLE_ORDER.length}`, 'the next window listed', 30000);
      assert.match(await s.run(`return ${rowOf('btc')}.textContent;`), /Set at \d+:\d\d [AP]M/);
      await s.screenshot('crypto-boards-next');
      await s.run(`${segment('This window')}.click();`);
      await s.until(`${countdown}.startsWith('Ends in')`, 'this window again');

      // The window menu of the toolbar lists both groups.
      await s.run(`document.querySelector('[data-testid=crypto-window-picker] > button').click();`);
      await s.until(`${q('crypto-window-menu')} != null`, 'the window menu');
      assert.ok((await s.run(`return ${q('crypto-window-menu')}.textContent;`)).includes('Price targets'));
      await s.screenshot('crypto-boards-menu');
      await s.run(`${q('crypto-window-menu')}.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
      await s.until(`${q('crypto-window-menu')} == null`, 'the window menu to close');

      // A Bitcoin row opens its market window under the up/down name.
      const before = await labels(s);
      await s.run(`${rowOf('btc')}.click();`);
      const label = await eventually(
        async () => (await labels(s)).find((l) => l.endsWith(':::marketView') && !before.includes(l)),
        'the Bitcoin market window',
        20000,
      );
      const title = await eventually(async () => {
        const t = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${label}' });`);
        return t.includes('Bitcoin Up or Down - 15min') ? t : null;
      }, 'the market window named for the window', 20000);
      // The forced name already carries the event's, so the title says it once.
      assert.ok(!title.includes('Bitcoin Up or Down - Bitcoin Up or Down'), title);
      const main = await s.cmd('GET', '/window');
      const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window handle');
      await s.cmd('POST', '/window', { handle });
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      await s.screenshot('crypto-boards-market-window');

      // The window's panel: the coin, the window's range, the price to beat, a live price moving and 8 past windows.
      const panel = q('crypto-window-panel');
      const inPanel = (id) => `${panel}?.querySelector('[data-testid=${id}]')`;
      await s.until(`${panel}?.dataset.state === 'live'`, 'the crypto window panel, live', 20000);
      assert.ok(await s.run(`return ${panel}.querySelector('.zv-crypto-badge')?.textContent === '₿';`));
      assert.match(await s.run(`return ${inPanel('cw-range')}.textContent;`), /^\d+:\d\d – \d+:\d\d [AP]M ET$/);
      assert.match(await s.run(`return ${inPanel('cw-countdown')}.textContent;`), /^Ends in \d+:\d\d$/);
      await s.until(`${inPanel('cw-target')}.textContent.startsWith('To beat $')`, 'the price to beat', 20000);
      await s.until(`${panel}.querySelectorAll('[data-testid=cw-past] > span').length === 8`, 'the last 8 windows', 20000);
      await s.until(`${inPanel('cw-live-price')}.textContent.startsWith('$')`, 'a live Bitcoin price', 20000);
      const livePrice = await s.run(`return ${inPanel('cw-live-price')}.textContent;`);
      await s.until(`${inPanel('cw-live-price')}.textContent !== ${JSON.stringify(livePrice)}`, 'the live price to move', 20000);
      assert.match(await s.run(`return ${inPanel('cw-change')}.textContent;`), /^[▲▼] [+−]\$[\d,.]+ · [+−]\d+\.\d\d%$/);

      // "Show the chart" draws it; "Fold the market info" leaves the mini strip.
      await s.run(`[...${panel}.querySelectorAll('button')].find((b) => b.textContent === 'Show the chart').click();`);
      await s.until(`${inPanel('cw-chart')}?.querySelector('path') != null`, 'the chart drawn', 10000);
      // The chart stays through the next live price.
      const chartPrice = await s.run(`return ${inPanel('cw-live-price')}.textContent;`);
      await s.until(`${inPanel('cw-live-price')}.textContent !== ${JSON.stringify(chartPrice)}`, 'the next live price', 20000);
      assert.equal(await s.run(`return ${panel}.dataset.view;`), 'full');
      await s.screenshot('crypto-window-panel-chart');
      await s.run(`[...${panel}.querySelectorAll('button')].find((b) => b.textContent === 'Fold the market info').click();`);
      await s.until(`${panel}.dataset.view === 'mini'`, 'the mini panel');
      await s.screenshot('crypto-window-panel-mini');

      // Settled through the control port: the result shows within 15 s.
      const windowSlug = await s.run(`return ${panel}.dataset.slug;`);
      await sim.control('POST', '/crypto-settle', { slug: windowSlug, outcome: 'up' });
      await s.until(`${inPanel('cw-result')}?.textContent === '▲ Up won'`, 'the Up won chip', 15000);
      assert.match(await s.run(`return ${inPanel('cw-closed-line')}.textContent;`), /^Closed \$[\d,.]+ vs \$[\d,.]+ \(\+/);
      await s.screenshot('crypto-window-panel-ended');

      // "Next" opens the next window's market in a window of its own, and this one closes.
      const windowsBefore = await labels(s);
      await s.run(`${inPanel('cw-next')}.click();`);
      // This window is about to close: the rest is watched from the main window.
      await s.cmd('POST', '/window', { handle: main });
      const nextLabel = await eventually(
        async () => (await labels(s)).find((l) => l.endsWith(':::marketView') && !windowsBefore.includes(l)),
        'the next window market window',
        20000,
      );
      await eventually(async () => {
        const t = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${nextLabel}' });`);
        return t.includes('Bitcoin Up or Down - 15min') ? t : null;
      }, 'the next market window named for the window', 20000);
      await eventually(async () => !(await labels(s)).includes(label), 'the settled window to close', 20000);

      // Back on the board, "Weekly": the price targets of the week, each coin's
      // nearest level above and below its live price with the Yes price.
      await s.cmd('POST', '/window', { handle: main });
      await s.run(`${invokeJs} await invoke('plugin:window|close', { label: '${nextLabel}' });`);
      await eventually(async () => !(await labels(s)).includes(nextLabel), 'the next up/down market window to close');
      await s.run(`document.querySelector('[data-testid=crypto-window-picker] > button').click();`);
      await s.until(`${q('crypto-window-menu')} != null`, 'the window menu');
      await s.run(`[...${q('crypto-window-menu')}.querySelectorAll('[role=option]')].find((o) => o.textContent === 'Weekly').click();`);
      await s.until(`${q('crypto-target-board')} != null`, 'the price-target board', 10000);
      await s.until(`${rows}.length === ${WEEKLY_ORDER.length}`, 'a row for every coin with weekly targets', 30000);
      assert.deepEqual(await s.run(`return ${rows}.map((r) => r.dataset.coin);`), WEEKLY_ORDER);
      assert.match(await s.run(`return ${q('crypto-banner')}.textContent;`), /Weekly · \w{3} \d+ – .*Ends in (\d+d \d+h|\d+h \d+m|\d+(:\d\d)+)/);
      const levelLabels = `${rows}.map((r) => [...r.querySelectorAll('button[aria-label^="Open the market"]')].map((b) => b.getAttribute('aria-label')))`;
      await s.until(
        `${rowOf('btc')}.querySelector('[data-testid=crypto-live]').textContent.startsWith('$') && ${levelLabels}.every((l) => l.length === 2)`,
        'live prices and a level on either side of every row',
        20000,
      );
      const money = (text) => Number(text.replace(/[$,]/g, ''));
      const live = money(await s.run(`return ${rowOf('btc')}.querySelector('[data-testid=crypto-live]').textContent;`));
      const [aboveLabel, belowLabel] = (await s.run(`return ${levelLabels};`))[0];
      const above = aboveLabel.match(/^Open the market: BTC reaches (\$[\d,.]+)\? \(Yes (\d+)¢\)$/);
      const below = belowLabel.match(/^Open the market: BTC dips to (\$[\d,.]+)\? \(Yes (\d+)¢\)$/);
      assert.ok(above && below, `${aboveLabel} / ${belowLabel}`);
      assert.ok(money(above[1]) > live && live > money(below[1]), `${below[1]} < ${live} < ${above[1]}`);
      assert.match(await s.run(`return ${rowOf('btc')}.textContent;`), /Bitcoin · \d+ levels/);
      await s.screenshot('crypto-boards-weekly');

      // Bitcoin's level above opens its market window.
      const beforeLevel = await labels(s);
      const handlesBefore = await s.cmd('GET', '/window/handles');
      await s.run(`${rowOf('btc')}.querySelector('[data-testid=crypto-target-above]').click();`);
      const levelWindow = await eventually(
        async () => (await labels(s)).find((l) => l.endsWith(':::marketView') && !beforeLevel.includes(l)),
        'the market window of the level',
        20000,
      );
      const levelTitle = await eventually(async () => {
        const t = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${levelWindow}' });`);
        return t.includes('What price will Bitcoin hit') ? t : null;
      }, 'the level window named for its event', 20000);
      assert.match(levelTitle, /^What price will Bitcoin hit .+\? - ↑ \$/);
      const levelHandle = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => !handlesBefore.includes(h)),
        'the level window handle',
      );
      await s.cmd('POST', '/window', { handle: levelHandle });
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the level window', 30000);
      await s.screenshot('crypto-boards-level-window');
    });
  } finally {
    await s.end();
  }
});
