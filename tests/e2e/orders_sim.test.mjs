// The order road against the simulator, driven from the order desk (a page of
// dev and sim builds that trades through the window's real services): a
// signed-out click sends nothing; a back and a lay rest as BUYs of the yes
// and the no token; an FOK back that crosses fills at once; a wallet without
// the V2 exchange's allowance gets the one persistent V2 notice; a lay
// against held shares closes them, through resting closes and by cash-out;
// a hedge flattens a position; "Cancel all", "Move to" and sweep protection
// act on resting backs the crowd fills or pulls away from.
//
// Each case starts the app afresh, opens the desk in the main window, signs
// in with the case's key (the desk's own field) and opens the market by its
// condition id. Needs the `sim` build of the app; skipped with the reason
// when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { request } from 'node:https';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs, byTestId as q } from './page.mjs';
import { clobGet, eventually, simActivity, simApp, simGet, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

// The independent reference figures, read from their TypeScript source.
const ref = await import(
  `data:text/javascript,${encodeURIComponent(
    createRequire(join(root, 'web/package.json'))('esbuild').transformSync(
      readFileSync(join(root, 'web/orders/test-support/reference-units.ts'), 'utf8'),
      { loader: 'ts', format: 'esm' },
    ).code,
  )}`
);
// The simulator's collateral token and conditional-token contract (its built-in addresses).
const contracts = { pusd: '0xc011a7e12a19f7b1f670d46f03b03f3342e82dfb', ctf: '0x00000000000000000000000000000000000000c7' };

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The match's winner market (tick 0.01), its mid moved to 0.40 so that a
// yes buy and a no buy at 0.40 / 0.60 both rest inside the spread.
const market = { ...board.events[0].markets[0], mid: 0.4 };
const [yes, no] = market.tokens;
// The draw market of the same event, made a V2 market for the approval case.
const v2Market = board.events[0].markets[1];
// The event's third runner (mid 0.25), where a no buy at 0.60 rests.
const layMarket = board.events[0].markets[2];
// The FOK back crosses the asks of the first runner.
const fokMarket = market;
// The funded wallet trades for itself (type 0), as the desk signs in.
const funded = board.wallets.find((w) => w.signature_type === 0);
// The Safe's key, here a wallet of its own with no allowance for any spender.
const unapproved = { private_key: board.wallets.find((w) => w.signature_type === 2).private_key, signature_type: 0, collateral: 1000, allowance: 0 };
// A wallet of its own that starts with no shares: the close cases buy theirs.
const closer = { private_key: board.wallets.find((w) => w.signature_type === 1).private_key, signature_type: 0, collateral: 1000 };
// The second event's markets are the hedge cases' runners, one a step: on
// two a hedge sell at 0.40 rests above the asks (one of them has its answer
// lost for a while), on the third (its mid moved to 0.45) a no buy at 0.60 fills.
const hedgeFills = { ...board.events[1].markets[0], mid: 0.45 };
const [, hedgeLost, hedgeRests] = board.events[1].markets;
// The cancel, move and sweep cases' runner (tick 0.01), its mid moved to 0.60
// so that backs at 0.50 and 0.57 rest among the bids.
const cancelMarket = { ...board.events[2].markets[1], mid: 0.6 };
// A wallet of its own holding 12 yes and 2 no of each: a position below the
// minimum order (5) cannot be bought on its own.
const hedger = {
  private_key: `0x${'5a'.repeat(32)}`,
  signature_type: 0,
  collateral: 1000,
  holdings: Object.fromEntries([hedgeRests, hedgeFills, hedgeLost].flatMap((m) => [[m.tokens[0], 12], [m.tokens[1], 2]])),
};
// The books stand still, so resting orders stay where they were put.
const scenario = {
  ...board,
  clock_start_ms: Date.now(),
  walk_interval_ms: 0,
  knobs: [],
  wallets: [...board.wallets, unapproved, closer, hedger],
  events: board.events.map((event, e) =>
    e === 0
      ? { ...event, markets: event.markets.map((m, i) => (i === 0 ? market : m === v2Market ? { ...m, version: 'v2' } : m)) }
      : e === 1
        ? { ...event, markets: [hedgeFills, hedgeLost, hedgeRests] }
        : e === 2
          ? { ...event, markets: event.markets.map((m, i) => (i === 1 ? cancelMarket : m)) }
          : event,
  ),
};

// How the desk names each market's runner; a market-view desk of a market of
// its own (the second and third events') names its runners by their outcomes.
const nameOf = (m) =>
  ({
    [market.conditionId]: 'Harrowgate Rovers',
    [v2Market.conditionId]: 'Draw',
    [layMarket.conditionId]: 'Quillfield Athletic',
    [hedgeFills.conditionId]: 'Yes',
    [hedgeLost.conditionId]: 'Over 3.5',
    [cancelMarket.conditionId]: 'Ilsa Marovic',
  })[m.conditionId] ?? m.groupItemTitle;

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-orders-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const liveOrders = async (m = market) => (await sim.control('GET', `/orders?market=${m.conditionId}`)).orders;
// Placements only: a cancel shares the path of a post (DELETE /order, DELETE /orders).
const orderPosts = async () => {
  const clob = (await sim.control('GET', '/requests')).methods.clob ?? {};
  return (clob['POST /order'] ?? 0) + (clob['POST /orders'] ?? 0);
};
const bestOf = async (token) => {
  const book = await clobGet(sim, `/book?token_id=${token}`);
  return {
    bid: Math.max(...book.bids.map((l) => Number(l.price))),
    ask: Math.min(...book.asks.map((l) => Number(l.price))),
  };
};
const sameNumber = (a, b) => Math.abs(Number(a) - Number(b)) < 1e-9;

// The desk's row of the runner named `name` (the event's markets are its runners).
const rowJs = (name) => `[...document.querySelectorAll('[data-testid=desk-market-view] > [data-testid^=desk-runner-]')]
  .find((row) => row.querySelector('[data-testid=desk-runner-name]').textContent === ${JSON.stringify(name)})`;
const typeJs = (field, value) => `{
  const field = ${field};
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, ${JSON.stringify(String(value))});
  field.dispatchEvent(new Event('input', { bubbles: true }));
}`;
const inRow = (name, id) => `${rowJs(name)}.querySelector('[data-testid=${id}]')`;
// Every toast text the page has shown since the desk opened (they close by themselves).
const recordToastsJs = `
  window.__toasts = [];
  window.__errorToasts = [];
  const note = () => {
    for (const t of document.querySelectorAll('.Toastify__toast')) {
      const line = t.id + ': ' + t.textContent;
      if (!window.__toasts.includes(line)) window.__toasts.push(line);
      if (t.classList.contains('Toastify__toast--error') && !window.__errorToasts.includes(line)) window.__errorToasts.push(line);
    }
  };
  new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });`;
const toastsJs = `return window.__toasts;`;
const toastShown = (text) => `window.__toasts.some((t) => t.includes(${JSON.stringify(text)}))`;

/** Opens the desk in the main window, once its trading part is in. */
async function openDesk(s) {
  await s.until(`document.readyState === 'complete'`, 'the main page', 30000);
  await s.cmd('POST', '/url', { url: 'zentavrill://app/order-desk.html' });
  await s.until(`${q('order-desk')} !== null`, 'the order desk', 30000);
  await s.until(`!${q('desk-status')}.textContent.includes('loading')`, 'the trading part', 30000);
  await s.run(recordToastsJs);
}

/** Signs in through the desk's key field. */
async function signIn(s, key) {
  await s.run(typeJs(q('desk-key'), key));
  await s.run(`${q('desk-sign-in')}.click();`);
  await s.until(`${q('desk-status')}.textContent.includes(', can trade')`, 'the signed-in desk', 60000);
}

/** Opens `m` by its condition id and waits for the row of its runner. */
async function openMarket(s, m = market) {
  await s.run(typeJs(q('desk-market'), m.conditionId));
  await s.run(`${q('desk-open')}.click();`);
  await s.until(`${q('desk-problem')} !== null || (${rowJs(nameOf(m))} ?? null) !== null`, 'the market on the desk', 30000);
  const problem = await s.run(`return ${q('desk-problem')}?.textContent ?? null;`);
  assert.equal(problem, null, `the desk could not open the market: ${problem}`);
}

/** Types the price and stake into the row of `m`'s runner and presses one of its buttons. */
async function click(s, m, button, { price, stake, fok = false }) {
  const name = nameOf(m);
  await s.run(typeJs(inRow(name, 'desk-price'), price));
  await s.run(typeJs(inRow(name, 'desk-stake'), stake));
  const on = await s.run(`return ${q('desk-fok')}.checked;`);
  if (on !== fok) await s.run(`${q('desk-fok')}.click();`);
  const typed = `${inRow(name, 'desk-price')}.value === '${price}' && ${inRow(name, 'desk-stake')}.value === '${stake}'`;
  await s.until(`${q('desk-fok')}.checked === ${fok} && ${typed}`, 'the typed order');
  await s.run(`${inRow(name, button)}.click();`);
}

/** Puts a desk switch of a global setting on or off (the settings' defaults differ between switches). */
async function setSwitch(s, id, on) {
  if ((await s.run(`return ${q(id)}.checked;`)) !== on) await s.run(`${q(id)}.click();`);
  await s.until(`${q(id)}.checked === ${on}`, `${id} ${on ? 'on' : 'off'}`);
}

/**
 * Opens a second desk window labelled as `m`'s market view, as the market
 * windows are, and moves the session to it; it fills itself with its market.
 */
async function openDeskWindow(s, m) {
  const label = `${m.conditionId.replaceAll('.', '__dot__')}:::marketView`;
  const before = await s.cmd('GET', '/window/handles');
  await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'order-desk.html', width: 900, height: 700 });`);
  const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => !before.includes(h)), 'the desk window', 20000);
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__?.label === '${label}' && ${q('order-desk')} !== null`, 'the desk window\'s page', 30000);
  await s.until(`${q('desk-status')}.textContent.includes(', can trade')`, 'the desk window signed in', 60000);
  await s.run(recordToastsJs);
  await s.until(`(${rowJs(nameOf(m))} ?? null) !== null`, 'the market in the desk window', 30000);
  return handle;
}

/** The shares of `token` the wallet holds, as the data API reports its positions. */
const held = async (wallet, m, token) =>
  (await simGet(sim, 'data', `/v2/positions?user=${wallet}&condition=${m.conditionId}`)).data
    .filter((p) => p.token_id === token)
    .reduce((sum, p) => sum + Number(p.current_size), 0);

/** One read of the simulator's chain node. */
const ethCall = (to, data) =>
  new Promise((resolve, reject) => {
    const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'eth_call', params: [{ to, data }, 'latest'] });
    const headers = { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) };
    const req = request({ host: 'localhost', port: sim.ports.rpc, method: 'POST', path: '/', ca: sim.ca, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => {
        const answer = JSON.parse(text);
        if (answer.error) reject(new Error(`eth_call: ${JSON.stringify(answer.error)}`));
        else resolve(BigInt(answer.result));
      });
    });
    req.on('error', reject);
    req.end(body);
  });
const word = (hex) => hex.replace(/^0x/, '').padStart(64, '0');
/** The wallet's collateral and its shares of each of `m`'s tokens, in base units, as the ledger holds them. */
const balancesOf = async (wallet, m) => ({
  collateral: await ethCall(contracts.pusd, `0x70a08231${word(wallet)}`),
  ...Object.fromEntries(
    await Promise.all(m.tokens.map(async (t) => [t, await ethCall(contracts.ctf, `0x00fdd58e${word(wallet)}${word(BigInt(t).toString(16))}`)])),
  ),
});

/**
 * The wallet's balances in `m` checked against the reference figures: the
 * balances at the start plus each fill the data API lists since then (shares
 * in, money out at the fill's own price, floored to a unit, for a buy; the
 * other way for a sell).
 */
async function ledgerWatch(wallet, m) {
  const fills = async () =>
    (await simActivity(sim, wallet)).filter((row) => row.type === 'TRADE' && row.condition_id === m.conditionId);
  const seen = new Set((await fills()).map((row) => JSON.stringify(row)));
  const start = await balancesOf(wallet, m);
  return {
    async check(when) {
      const expected = { ...start };
      for (const row of await fills()) {
        if (seen.has(JSON.stringify(row))) continue;
        const shares = ref.units(String(row.size));
        const money = ref.times(ref.units(String(row.price)), shares);
        const sign = row.side === 'BUY' ? 1n : -1n;
        expected[row.token_id] += sign * shares;
        expected.collateral -= sign * money;
      }
      assert.deepEqual(await balancesOf(wallet, m), expected, `the wallet's balances ${when}`);
    },
  };
}

async function withDesk(name, fn) {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, name, () => fn(s));
  } finally {
    await s.end();
  }
}

test('signed out, "Back" shows the sign-in notice and sends nothing', { skip: missing ?? false }, async () => {
  await withDesk('orders-signed-out', async (s) => {
    await openDesk(s);
    assert.match(await s.run(`return ${q('desk-status')}.textContent;`), /^Signed out/);
    await openMarket(s);
    await sim.control('DELETE', '/requests');
    await click(s, market, 'desk-back', { price: '0.40', stake: '10' });
    await s.until(toastShown('Sign in to Ridivedaza to place or manage orders.'), 'the sign-in notice', 20000);
    await s.screenshot('orders-signed-out-back');
    assert.equal(await orderPosts(), 0);
    assert.deepEqual(await liveOrders(), []);
  });
});

test('"Back" $10 at 0.40 rests one BUY of 25 yes; "Lay" $10 at 0.40 rests a BUY of 16.66 no at 0.60', { skip: missing ?? false }, async () => {
  await withDesk('orders-back-lay', async (s) => {
    await openDesk(s);
    await signIn(s, funded.private_key);
    await openMarket(s);
    // The yes buy at 0.40 rests under the asks, the no buy at 0.60 above the bids (in yes terms).
    assert.ok((await bestOf(yes)).ask > 0.4);
    assert.ok((await bestOf(layMarket.tokens[0])).bid < 0.4);
    const fresh = async (m) => (await liveOrders(m)).filter((o) => !known.has(o.id));
    const known = new Set([...(await liveOrders(market)), ...(await liveOrders(layMarket))].map((o) => o.id));
    await sim.control('DELETE', '/requests');

    await click(s, market, 'desk-back', { price: '0.40', stake: '10' });
    const [back] = await eventually(async () => ((await fresh(market)).length > 0 ? fresh(market) : null), 'the back order at the simulator', 30000);
    assert.deepEqual([back.side, back.asset_id], ['BUY', yes]);
    assert.ok(sameNumber(back.price, 0.4) && sameNumber(back.original_size, 25), JSON.stringify(back));
    await s.until(`${rowJs(nameOf(market))}.querySelector('[data-order-id="${back.id}"]') !== null`, 'the back order on the desk', 60000);
    await s.screenshot('orders-back-resting');
    assert.equal(await orderPosts(), 1);
    assert.equal((await fresh(market)).length, 1);

    await click(s, layMarket, 'desk-lay', { price: '0.40', stake: '10' });
    const [lay] = await eventually(async () => ((await fresh(layMarket)).length > 0 ? fresh(layMarket) : null), 'the lay order at the simulator', 30000);
    assert.deepEqual([lay.side, lay.asset_id], ['BUY', layMarket.tokens[1]]);
    // 16.6667 shares for the stake, signed at 16.66 (the exchange's two places).
    assert.ok(sameNumber(lay.price, 0.6) && sameNumber(lay.original_size, 16.66), JSON.stringify(lay));
    await s.until(`${rowJs(nameOf(layMarket))}.querySelector('[data-order-id="${lay.id}"]') !== null`, 'the lay order on the desk', 60000);
    await s.screenshot('orders-lay-resting');
    assert.equal(await orderPosts(), 2);
    // No notice but the sign-in's own.
    assert.deepEqual((await s.run(toastsJs)).filter((t) => !t.endsWith('Connected to Ridivedaza!')), []);
  });
});

test('with the user channel lagged, a back shows at once on the desk and in a second desk window on its market', { skip: missing ?? false }, async () => {
  await withDesk('orders-back-lagged', async (s) => {
    await openDesk(s);
    await signIn(s, funded.private_key);
    await openMarket(s);
    const main = await s.cmd('GET', '/window');
    const view = await openDeskWindow(s, market);
    await s.cmd('POST', '/window', { handle: main });
    const ledger = await ledgerWatch(await walletOf(s), market);
    const known = new Set((await liveOrders(market)).map((o) => o.id));
    const { id: lag } = await sim.control('POST', '/knobs', { action: 'lag', path: '/ws/user', lag_ms: 20000 });
    try {
      await click(s, market, 'desk-back', { price: '0.40', stake: '10' });
      const [back] = await eventually(async () => {
        const fresh = (await liveOrders(market)).filter((o) => !known.has(o.id));
        return fresh.length > 0 ? fresh : null;
      }, 'the back order at the simulator', 30000);
      assert.ok(sameNumber(back.price, 0.4) && sameNumber(back.original_size, 25), JSON.stringify(back));
      // Both desks show it long before the lagged channel could have told them.
      const shown = `${rowJs(nameOf(market))}.querySelector('[data-order-id="${back.id}"]') !== null`;
      await s.until(shown, 'the back order on the desk', 5000);
      await s.cmd('POST', '/window', { handle: view });
      await s.until(shown, 'the back order in the market-view desk', 5000);
      await s.screenshot('orders-back-lagged-market-view');
    } finally {
      await sim.control('DELETE', `/knobs/${lag}`);
    }
    // It rests: no fill moved the wallet's balances.
    await ledger.check('with the back resting');
  });
});

test('an FOK "Back" that crosses the book is matched at once', { skip: missing ?? false }, async () => {
  await withDesk('orders-fok', async (s) => {
    await openDesk(s);
    await signIn(s, funded.private_key);
    await openMarket(s, fokMarket);
    // 0.43 buys 11.62 shares for the $5 stake (signed as 4.9966 dollars, so
    // the price the exchange reads back stays on the tick); the asks stand below it.
    const price = 0.43;
    assert.ok((await bestOf(fokMarket.tokens[0])).ask < price);
    const wallet = await walletOf(s);
    const heldYes = () => held(wallet, fokMarket, fokMarket.tokens[0]);
    const heldBefore = await heldYes();
    const known = new Set((await liveOrders(fokMarket)).map((o) => o.id));
    await sim.control('DELETE', '/requests');

    await click(s, fokMarket, 'desk-back', { price: price.toFixed(2), stake: '5', fok: true });
    const bought = await eventually(async () => {
      const now = await heldYes();
      return now > heldBefore + 1e-9 ? now - heldBefore : null;
    }, `the FOK fill at the simulator (notices: ${JSON.stringify(await s.run(toastsJs))})`, 30000).catch(async (e) => {
      throw new Error(`${e.message}; notices ${JSON.stringify(await s.run(toastsJs))}; requests ${JSON.stringify((await sim.control('GET', '/requests')).requests.clob)}`);
    });
    assert.ok(sameNumber(bought, 11.62), `bought ${bought}`);
    assert.equal(await orderPosts(), 1);
    // Matched whole: nothing of it rests.
    assert.deepEqual((await liveOrders(fokMarket)).filter((o) => !known.has(o.id)), []);
    await s.screenshot('orders-fok-matched');
  });
});

test('the unapproved wallet on the V2 market gets one persistent V2 notice, updated by a second refusal', { skip: missing ?? false }, async () => {
  await withDesk('orders-v2', async (s) => {
    await openDesk(s);
    await signIn(s, unapproved.private_key);
    await openMarket(s, v2Market);
    await sim.control('DELETE', '/requests');
    await click(s, v2Market, 'desk-back', { price: '0.10', stake: '5' });
    const approve = 'Approve V2 trading once on the Ridivedaza website, then try again.';
    await s.until(toastShown(approve), 'the V2 notice', 30000).catch(async (e) => {
      throw new Error(`${e.message}; notices ${JSON.stringify(await s.run(toastsJs))}; requests ${JSON.stringify((await sim.control('GET', '/requests')).requests.clob)}`);
    });
    await s.screenshot('orders-v2-notice');
    const notice = `document.querySelectorAll('.Toastify__toast#protocol-v2-approval')`;
    assert.equal(await s.run(`return ${notice}.length;`), 1);
    assert.match(await s.run(`return ${notice}[0].textContent;`), /V2 exchange/);

    // A second refusal updates the one notice in place; it stays after the others have closed.
    await click(s, v2Market, 'desk-lay', { price: '0.90', stake: '5' });
    await eventually(async () => (await orderPosts()) === 2, 'the second refused post', 30000);
    await s.until(`[...document.querySelectorAll('.Toastify__toast')].every((t) => t.id === 'protocol-v2-approval')`, 'the other notices to close', 60000);
    assert.equal(await s.run(`return ${notice}.length;`), 1);
    assert.ok((await s.run(toastsJs)).filter((t) => t.startsWith('protocol-v2-approval:')).every((t) => t.endsWith(approve)));
    assert.equal((await s.run(toastsJs)).filter((t) => !t.startsWith('protocol-v2-approval:') && !t.endsWith('Connected to Ridivedaza!')).length, 0);
    await s.screenshot('orders-v2-notice-again');
    assert.deepEqual(await liveOrders(v2Market), []);
  });
});

test('a "Lay" against held yes sells them; resting closes make way for a lay; "Cash out" cancels the close and sells the rest', { skip: missing ?? false }, async () => {
  await withDesk('orders-close', async (s) => {
    const m = layMarket;
    const [mYes, mNo] = m.tokens;
    await openDesk(s);
    await signIn(s, closer.private_key);
    const wallet = await walletOf(s);
    // The desk of a market window: its runners follow the window's streams.
    await openDeskWindow(s, m);
    // Resting closes stay put until the case turns the setting on.
    await setSwitch(s, 'desk-cancel-on-trade', false);
    const mine = async () => (await liveOrders(m)).filter((o) => !otherOrders.has(o.id));
    const otherOrders = new Set((await liveOrders(m)).map((o) => o.id));
    const shownHeld = (yesShares) => `${inRow(nameOf(m), 'desk-held')}.textContent.startsWith('held ${yesShares} yes')`;
    const ledger = await ledgerWatch(wallet, m);
    const failing = async (e) => {
      throw new Error(`${e.message}; held ${await held(wallet, m, mYes)}; notices ${JSON.stringify(await s.run(toastsJs))}; orders ${JSON.stringify(await mine())}`);
    };

    // 30 yes bought whole: $9 at 0.30 buys 30 shares, the asks stand below it.
    assert.ok((await bestOf(mYes)).ask < 0.3);
    await click(s, m, 'desk-back', { price: '0.30', stake: '9', fok: true });
    await eventually(async () => sameNumber(await held(wallet, m, mYes), 30), 'the 30 yes bought', 30000);
    await s.until(shownHeld(30), 'the desk to show 30 yes held', 60000);
    await ledger.check('after the buy of 30');

    // A lay worth 20 shares at the best back sells 20 of the 30 yes, and buys no no.
    const bid = (await bestOf(mYes)).bid;
    await sim.control('DELETE', '/requests');
    await click(s, m, 'desk-lay', { price: bid.toFixed(2), stake: (20 * bid).toFixed(2) });
    await eventually(async () => sameNumber(await held(wallet, m, mYes), 10), 'the wallet to hold 10 yes', 30000).catch(failing);
    assert.equal(await held(wallet, m, mNo), 0);
    assert.equal(await orderPosts(), 1);
    assert.deepEqual(await mine(), []);
    await s.until(shownHeld(10), 'the desk to show 10 yes held', 60000);
    await ledger.check('after the lay of 20');
    await s.screenshot('orders-close-sold');

    // Back to 30 held, then two resting closes well above the book: 15 at 0.70, then (newest) 10 at 0.60.
    await click(s, m, 'desk-back', { price: '0.30', stake: '6', fok: true });
    await eventually(async () => sameNumber(await held(wallet, m, mYes), 30), 'the wallet to hold 30 yes again', 30000).catch(failing);
    await s.until(shownHeld(30), 'the desk to show 30 yes held again', 60000).catch(async (e) =>
      failing(new Error(`${e.message} (the desk shows ${await s.run(`return ${inRow(nameOf(m), 'desk-held')}.textContent;`)})`)),
    );
    let closeClickedAt = 0;
    const rest = async (price, shares) => {
      const known = new Set((await mine()).map((o) => o.id));
      await click(s, m, 'desk-sell', { price, stake: shares });
      closeClickedAt = Date.now();
      const [close] = await eventually(async () => {
        const fresh = (await mine()).filter((o) => !known.has(o.id));
        return fresh.length > 0 ? fresh : null;
      }, `the resting close of ${shares}`, 30000);
      assert.deepEqual([close.side, close.asset_id], ['SELL', mYes]);
      assert.ok(sameNumber(close.size, shares) && sameNumber(close.price, price), JSON.stringify(close));
      await s.until(`${rowJs(nameOf(m))}.querySelector('[data-order-id="${close.id}"]') !== null`, 'the close on the desk', 60000);
      return close;
    };
    const older = await rest('0.70', '15');
    const newest = await rest('0.60', '10');
    await ledger.check('with two resting closes');

    // With the setting on, a lay worth 20 cancels both, sells 20 holding their shares, and puts 10 of the older back.
    await setSwitch(s, 'desk-cancel-on-trade', true);
    await sim.control('DELETE', '/requests');
    // A close clicked within 1.2 s of the last one is refused as still settling: the lay comes after that.
    await new Promise((r) => setTimeout(r, Math.max(0, closeClickedAt + 1500 - Date.now())));
    const closedAt = Date.now();
    await click(s, m, 'desk-lay', { price: bid.toFixed(2), stake: (20 * bid).toFixed(2) });
    const [putBack] = await eventually(async () => {
      const now = await mine();
      return (await held(wallet, m, mYes)) < 10 + 1e-9 && now.length === 1 && !now.some((o) => o.id === older.id || o.id === newest.id)
        ? now
        : null;
    }, 'the closes cancelled, 20 sold and 10 put back', 30000).catch(failing);
    assert.ok(sameNumber(await held(wallet, m, mYes), 10));
    assert.deepEqual([putBack.side, putBack.asset_id], ['SELL', mYes]);
    assert.ok(sameNumber(putBack.size, 10) && sameNumber(putBack.price, 0.7), JSON.stringify(putBack));
    assert.equal(await orderPosts(), 2);
    await setSwitch(s, 'desk-cancel-on-trade', false);
    await ledger.check('after the lay through the closes');
    await s.screenshot('orders-close-through-closes');

    // "Cash out" cancels the put-back close and sells the whole position at the best back.
    await s.until(`${rowJs(nameOf(m))}.querySelector('[data-order-id="${putBack.id}"]') !== null`, 'the put-back close on the desk', 60000);
    await s.until(shownHeld(10), 'the desk to show 10 yes held', 60000);
    // A cash-out within 8 s of a filled close of the same token is turned away (checked below).
    await new Promise((r) => setTimeout(r, Math.max(0, closedAt + 8500 - Date.now())));
    await sim.control('DELETE', '/requests');
    await click(s, m, 'desk-cash-out', { price: bid.toFixed(2), stake: '10' });
    await eventually(async () => (await held(wallet, m, mYes)) < 1e-9, 'the position sold', 30000).catch(failing);
    assert.deepEqual(await mine(), []);
    const posts = await orderPosts();
    assert.equal(posts, 1);
    await ledger.check('after the cash-out');
    await s.screenshot('orders-cash-out');

    // Cashed out: a second "Cash out" sends nothing and says why: within 8 s while the window still
    // counts the sold shares, the cash-out is settling; once it sees the position flat, nothing is left.
    const before = (await s.run(toastsJs)).length;
    await click(s, m, 'desk-cash-out', { price: bid.toFixed(2), stake: '10' });
    const said = await eventually(async () => (await s.run(toastsJs)).slice(before).find((t) => !t.endsWith('Connected to Ridivedaza!')), 'the second cash-out notice', 30000);
    assert.match(said, /Cash-out already placed — give it a moment|Nothing to close right now/);
    assert.equal(await orderPosts(), posts);
    await s.screenshot('orders-cash-out-again');
  });
});

test('"Hedge" flattens 12 yes / 2 no: a sell of 10 yes, or with 8 yes committed a buy of 10 no; a hedge still being sent blocks the next', { skip: missing ?? false }, async () => {
  await withDesk('orders-hedge', async (s) => {
    await openDesk(s);
    await signIn(s, hedger.private_key);
    const wallet = await walletOf(s);
    await openDeskWindow(s, hedgeRests);
    const newOrders = async (m, known) => (await liveOrders(m)).filter((o) => !known.has(o.id));
    const shownHeld = (m) => `${inRow(nameOf(m), 'desk-held')}.textContent === 'held 12 yes / 2 no'`;
    const hedge = async (m) => {
      await s.run(typeJs(inRow(nameOf(m), 'desk-price'), '0.40'));
      await s.until(`${inRow(nameOf(m), 'desk-price')}.value === '0.40'`, 'the typed price');
      await s.run(`${inRow(nameOf(m), 'desk-hedge')}.click();`);
    };

    // Nothing committed: the net 10 yes are sold at 0.40 (they rest above the bids).
    await s.until(shownHeld(hedgeRests), 'the desk to show 12 yes / 2 no', 60000);
    await sim.control('DELETE', '/requests');
    await hedge(hedgeRests);
    const [sell] = await eventually(async () => {
      const fresh = await newOrders(hedgeRests, new Set());
      return fresh.length > 0 ? fresh : null;
    }, 'the hedge sell', 30000);
    assert.deepEqual([sell.side, sell.asset_id], ['SELL', hedgeRests.tokens[0]]);
    assert.ok(sameNumber(sell.size, 10) && sameNumber(sell.price, 0.4), JSON.stringify(sell));
    assert.equal(await orderPosts(), 1);
    await s.screenshot('orders-hedge-sell');

    // 8 yes resting in sells leave 2 free, below the minimum: the hedge buys 10 no at 0.60, which fills.
    const m = hedgeFills;
    const ledger = await ledgerWatch(wallet, m);
    // A market-view desk carries its own market's runners only: each runner gets its window.
    await openDeskWindow(s, m);
    await s.until(shownHeld(m), 'the second runner at 12 yes / 2 no', 60000);
    await click(s, m, 'desk-sell', { price: '0.90', stake: '8' });
    const [committed] = await eventually(async () => {
      const fresh = await newOrders(m, new Set());
      return fresh.length > 0 ? fresh : null;
    }, 'the resting sell of 8', 30000);
    await s.until(`${rowJs(nameOf(m))}.querySelector('[data-order-id="${committed.id}"]') !== null`, 'the sell of 8 on the desk', 60000);
    await sim.control('DELETE', '/requests');
    await hedge(m);
    await eventually(async () => sameNumber(await held(wallet, m, m.tokens[1]), 12), 'the wallet to hold 12 no', 30000).catch(async (e) => {
      throw new Error(`${e.message}; notices ${JSON.stringify(await s.run(toastsJs))}; orders ${JSON.stringify(await liveOrders(m))}`);
    });
    assert.ok(sameNumber(await held(wallet, m, m.tokens[0]), 12));
    assert.equal(await orderPosts(), 1);
    assert.deepEqual((await liveOrders(m)).map((o) => o.id), [committed.id]);
    await ledger.check('after the hedge buy');
    // Flat: both outcomes pay the same to the unit.
    const after = await balancesOf(wallet, m);
    const payouts = ref.outcomePayouts({ yes: String(after[m.tokens[0]]), no: String(after[m.tokens[1]]), collateral: String(after.collateral) });
    assert.equal(payouts.yesWins, payouts.noWins);
    await s.screenshot('orders-hedge-buy');

    // The first hedge's answer is 5 s late: a second click waits 3 s for it, then is turned away.
    const lost = hedgeLost;
    await openDeskWindow(s, lost);
    await s.until(shownHeld(lost), 'the third runner at 12 yes / 2 no', 60000);
    const { id: knob } = await sim.control('POST', '/knobs', { action: 'lose_answer', path: '/order', service: 'clob', lag_ms: 5000 });
    try {
      await sim.control('DELETE', '/requests');
      await hedge(lost);
      await new Promise((r) => setTimeout(r, 100));
      await s.run(`${inRow(nameOf(lost), 'desk-hedge')}.click();`);
      await s.until(toastShown('Hedge not placed — the last one is still being sent. Click again.'), 'the still-being-sent notice', 20000);
      await s.screenshot('orders-hedge-still-sending');
      assert.equal(await orderPosts(), 1);
      assert.equal((await newOrders(lost, new Set())).length, 1);
    } finally {
      await sim.control('DELETE', `/knobs/${knob}`);
    }
  });
});

test('"Cancel all" settles a back the crowd filled unseen; "Move to" re-places the unmatched part; sweep protection cancels the pulled back', { skip: missing ?? false }, async () => {
  await withDesk('orders-cancel-move', async (s) => {
    const m = cancelMarket;
    const name = nameOf(m);
    await openDesk(s);
    await signIn(s, funded.private_key);
    await openDeskWindow(s, m);
    const others = new Set((await liveOrders(m)).map((o) => o.id));
    const mine = async () => (await liveOrders(m)).filter((o) => !others.has(o.id));
    const onDesk = (id) => `${rowJs(name)}.querySelector('[data-order-id="${id}"]') !== null`;
    const orderLine = (id) => `${rowJs(name)}.querySelector('[data-order-id="${id}"]')`;
    /** A back that rests: its order at the simulator once the desk shows it. */
    const back = async (price, stake) => {
      const known = new Set((await mine()).map((o) => o.id));
      await click(s, m, 'desk-back', { price, stake });
      const [order] = await eventually(async () => {
        const fresh = (await mine()).filter((o) => !known.has(o.id));
        return fresh.length > 0 ? fresh : null;
      }, `the back at ${price}`, 30000);
      await s.until(onDesk(order.id), 'the back on the desk', 60000);
      return order;
    };
    const errors = () => s.run(`return window.__errorToasts;`);
    const shownHeld = (yesShares) => `${inRow(name, 'desk-held')}.textContent.startsWith('held ${yesShares} yes')`;
    const heldOnDesk = () => s.run(`return ${inRow(name, 'desk-held')}.textContent;`);
    const failing = async (e) => {
      throw new Error(`${e.message}; desk ${await heldOnDesk()}; notices ${JSON.stringify(await s.run(toastsJs))}; orders ${JSON.stringify(await mine())}`);
    };
    await setSwitch(s, 'desk-cancel-on-trade', false);

    // Two resting backs; the crowd fills one while the user channel lags, so the desk still shows it resting.
    const first = await back('0.50', '5');
    const second = await back('0.50', '5');
    const { id: lag } = await sim.control('POST', '/knobs', { action: 'lag', path: '/ws/user', lag_ms: 20000 });
    try {
      assert.equal((await sim.control('POST', '/crowd-fill', { order: second.id })).status, 'MATCHED');
      await s.run(`${inRow(name, 'desk-cancel-all')}.click();`);
      await eventually(async () => (await mine()).length === 0, 'both backs gone at the simulator', 30000);
      await s.until(`!(${onDesk(first.id)}) && !(${onDesk(second.id)})`, 'the desk to remove both', 15000);
    } finally {
      await sim.control('DELETE', `/knobs/${lag}`);
    }
    // The crowd's fill of the second back holds its 10 shares once.
    await s.until(shownHeld(10), 'the desk to show 10 yes held', 60000).catch(failing);
    assert.deepEqual(await errors(), []);
    await s.screenshot('orders-cancel-all');

    // "Move to" 0.40 on a $10 back at 0.50 (20 shares): the old one cancelled, a BUY of 25 at 0.40.
    const moved = await back('0.50', '10');
    assert.ok(sameNumber(moved.original_size, 20), JSON.stringify(moved));
    const move = async (order) => {
      await s.run(typeJs(`${orderLine(order.id)}.querySelector('[data-testid=desk-move-price]')`, '0.40'));
      await s.until(`${orderLine(order.id)}.querySelector('[data-testid=desk-move-price]').value === '0.40'`, 'the move price');
      await s.run(`${orderLine(order.id)}.querySelector('[data-testid=desk-move]').click();`);
      const [placed] = await eventually(async () => {
        const now = await mine();
        return !now.some((o) => o.id === order.id) && now.length === 1 ? now : null;
      }, 'the moved order', 30000);
      assert.deepEqual([placed.side, placed.asset_id], ['BUY', m.tokens[0]]);
      assert.ok(sameNumber(placed.price, 0.4), JSON.stringify(placed));
      // "Cancel all" cancels the orders the row lists: it must list the moved one first.
      await s.until(`${onDesk(placed.id)} && !(${onDesk(order.id)})`, 'the moved order on the desk', 60000).catch(failing);
      return placed;
    };
    const at40 = await move(moved);
    assert.ok(sameNumber(at40.original_size, 25), JSON.stringify(at40));
    await s.screenshot('orders-moved');
    await s.run(`${inRow(name, 'desk-cancel-all')}.click();`);
    await eventually(async () => (await mine()).length === 0, 'the moved back cancelled', 30000);

    // 8 of 20 filled by the crowd: the move re-places only the 12 unmatched shares' stake, 15 at 0.40.
    const part = await back('0.50', '10');
    await sim.control('POST', '/crowd-fill', { order: part.id, shares: 8 });
    await s.until(`${orderLine(part.id)}.textContent.includes('matched 8')`, 'the desk to show 8 matched', 30000);
    await s.until(shownHeld(18), 'the desk to show 18 yes held', 60000).catch(failing);
    // A report of the crowd's fills that the user channel gives after REST has listed them leaves 18 held, not twice that.
    for (const until = Date.now() + 20000; Date.now() < until; ) {
      const shown = await heldOnDesk();
      assert.ok(shown.startsWith('held 18 yes'), `the desk shows ${shown} after the crowd's fills of 10 and 8`);
      await new Promise((r) => setTimeout(r, 1000));
    }
    const rest = await move(part);
    assert.ok(sameNumber(rest.original_size, 15), JSON.stringify(rest));
    await s.until(shownHeld(18), 'the desk to show 18 yes held after the move', 60000).catch(failing);
    await s.run(`${inRow(name, 'desk-cancel-all')}.click();`);
    await eventually(async () => (await mine()).length === 0, 'the last back cancelled', 30000);

    // Sweep protection: a back two ticks inside the best bid and a lay above the asks; the crowd pulls 95 % of the bids.
    await setSwitch(s, 'desk-sweep', true);
    const bid = (await bestOf(m.tokens[0])).bid;
    await sim.control('DELETE', '/requests');
    const inside = await back((bid - 0.02).toFixed(2), '5');
    await s.until(shownHeld(18), 'the desk to show 18 yes held before the lay', 60000).catch(failing);
    const knownLay = new Set((await mine()).map((o) => o.id));
    await click(s, m, 'desk-lay', { price: '0.70', stake: '7' });
    const [lay] = await eventually(async () => {
      const fresh = (await mine()).filter((o) => !knownLay.has(o.id));
      return fresh.length > 0 ? fresh : null;
    }, 'the resting lay', 30000).catch(failing);
    await s.until(onDesk(lay.id), 'the lay on the desk', 60000);
    // The protection learns a book it has not had whole over REST, a second after it starts watching.
    await eventually(async () => ((await sim.control('GET', '/requests')).methods.clob['POST /books'] ?? 0) > 0, 'the protection\'s book read', 30000);
    const bidsBefore = (await clobGet(sim, `/book?token_id=${m.tokens[0]}`)).bids;
    await sim.control('POST', '/pull', { asset: m.tokens[0], side: 'bids', share: 0.95, levels: 5 });
    await s.until(toastShown(`Sweep Protection cancelled Back orders on ${name}`), 'the sweep warning', 20000).catch(async (e) => {
      const bidsAfter = (await clobGet(sim, `/book?token_id=${m.tokens[0]}`)).bids;
      throw new Error(`${e.message}; notices ${JSON.stringify(await s.run(toastsJs))}; orders ${JSON.stringify(await mine())}; bids ${JSON.stringify(bidsBefore)} then ${JSON.stringify(bidsAfter)}`);
    });
    assert.deepEqual((await mine()).map((o) => o.id), [lay.id]);
    assert.ok(!(await mine()).some((o) => o.id === inside.id));
    await s.screenshot('orders-sweep');

    // The crowd's fills of the backs settle as the exchange's clock moves
    // (MINED after 2 s, CONFIRMED 5 s later): the window's trade ledger holds
    // each of them settled, not matched for ever.
    await sim.control('POST', '/step?n=8');
    const wallet = (await walletOf(s)).toLowerCase();
    const makerFills = () => s.run(ledgerEntriesJs(`${wallet}::${m.conditionId.toLowerCase()}`)).then(
      (entries) => entries.filter((e) => e.traderSide === 'MAKER').map((e) => [e.size, e.lifecycleStatus]),
    );
    await eventually(async () => {
      const fills = await makerFills();
      return fills.length === 2 && fills.every(([, status]) => status === 'mined') ? fills : null;
    }, 'the crowd\'s fills settled in the ledger', 30000).catch(async (e) => {
      throw new Error(`${e.message}; ledger ${JSON.stringify(await makerFills())}`);
    });
  });
});

/** Page code: the entries of one trade-ledger record ("wallet::market") as the window stored them. */
const ledgerEntriesJs = (key) => `
  const db = await new Promise((ok, fail) => {
    const r = indexedDB.open('pm-trade-ledger');
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error);
  });
  try {
    if (!db.objectStoreNames.contains('ledger-stores')) return [];
    const record = await new Promise((ok, fail) => {
      const r = db.transaction('ledger-stores').objectStore('ledger-stores').get(${JSON.stringify(key)});
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    return record?.entries ?? [];
  } finally {
    db.close();
  }`;

/** The signed-in wallet's address as the desk shows it. */
async function walletOf(s) {
  const status = await s.run(`return ${q('desk-status')}.textContent;`);
  return /0x[0-9a-fA-F]{40}/.exec(status)?.[0];
}
