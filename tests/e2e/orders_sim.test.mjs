// The order road against the simulator, driven from the order desk (a page of
// dev and sim builds that trades through the window's real services): a
// signed-out click sends nothing; a back and a lay rest as BUYs of the yes
// and the no token; an FOK back that crosses fills at once; a wallet without
// the V2 exchange's allowance gets the one persistent V2 notice.
//
// Each case starts the app afresh, opens the desk in the main window, signs
// in with the case's key (the desk's own field) and opens the market by its
// condition id. Needs the `sim` build of the app; skipped with the reason
// when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q } from './page.mjs';
import { clobGet, eventually, simApp, simGet, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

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
// The books stand still, so resting orders stay where they were put.
const scenario = {
  ...board,
  clock_start_ms: Date.now(),
  walk_interval_ms: 0,
  knobs: [],
  wallets: [...board.wallets, unapproved, closer],
  events: board.events.map((event, e) =>
    e !== 0
      ? event
      : { ...event, markets: event.markets.map((m, i) => (i === 0 ? market : m === v2Market ? { ...m, version: 'v2' } : m)) },
  ),
};

// How the desk names each market's runner.
const nameOf = (m) =>
  ({ [market.conditionId]: 'Harrowgate Rovers', [v2Market.conditionId]: 'Draw', [layMarket.conditionId]: 'Quillfield Athletic' })[m.conditionId];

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
const orderPosts = async () => {
  const clob = (await sim.control('GET', '/requests')).requests.clob ?? {};
  return (clob['/order'] ?? 0) + (clob['/orders'] ?? 0);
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
  const seen = (node) => node.nodeType === 1 && node.classList.contains('Toastify__toast');
  const note = () => {
    for (const t of document.querySelectorAll('.Toastify__toast')) {
      const line = t.id + ': ' + t.textContent;
      if (!window.__toasts.includes(line)) window.__toasts.push(line);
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
    const held = async () =>
      (await simGet(sim, 'data', `/v2/positions?user=${wallet}&condition=${fokMarket.conditionId}`)).data
        .filter((p) => p.token_id === fokMarket.tokens[0])
        .reduce((sum, p) => sum + Number(p.current_size), 0);
    const heldBefore = await held();
    const known = new Set((await liveOrders(fokMarket)).map((o) => o.id));
    await sim.control('DELETE', '/requests');

    await click(s, fokMarket, 'desk-back', { price: price.toFixed(2), stake: '5', fok: true });
    const bought = await eventually(async () => {
      const now = await held();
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

// The close paths read the runner's holdings from the market the desk shows,
// and the desk's rows keep the market as it was opened: a bought position
// never reaches them, so a close is planned as if nothing were held.
const desksFollowHoldings = false;

test('a "Lay" against held yes sells them; "Cash out" cancels the resting close and sells the rest', {
  skip: missing ?? (desksFollowHoldings ? false : 'the desk does not follow the streamed holdings yet'),
}, async () => {
  await withDesk('orders-close', async (s) => {
    const m = layMarket;
    const [mYes, mNo] = m.tokens;
    await openDesk(s);
    await signIn(s, closer.private_key);
    await openMarket(s, m);
    const wallet = await walletOf(s);
    const held = async (token) =>
      (await simGet(sim, 'data', `/v2/positions?user=${wallet}&condition=${m.conditionId}`)).data
        .filter((p) => p.token_id === token)
        .reduce((sum, p) => sum + Number(p.current_size), 0);
    const mine = async () => {
      const known = new Set(otherOrders);
      return (await liveOrders(m)).filter((o) => !known.has(o.id));
    };
    const otherOrders = (await liveOrders(m)).map((o) => o.id);
    const shownHeld = (yesShares) => `${inRow(nameOf(m), 'desk-held')}.textContent.startsWith('held ${yesShares} yes')`;

    // 30 yes bought whole: $9 at 0.30 buys 30 shares, the asks stand below it.
    assert.ok((await bestOf(mYes)).ask < 0.3);
    await click(s, m, 'desk-back', { price: '0.30', stake: '9', fok: true });
    await eventually(async () => sameNumber(await held(mYes), 30), 'the 30 yes bought', 30000);
    await s.until(shownHeld(30), 'the desk to show 30 yes held', 60000);

    // A lay worth 20 shares at the best back sells 20 of the 30 yes, and buys no no.
    const bid = (await bestOf(mYes)).bid;
    await sim.control('DELETE', '/requests');
    await click(s, m, 'desk-lay', { price: bid.toFixed(2), stake: (20 * bid).toFixed(2) });
    await eventually(async () => sameNumber(await held(mYes), 10), 'the wallet to hold 10 yes', 30000).catch(async (e) => {
      throw new Error(`${e.message}; held ${await held(mYes)}; notices ${JSON.stringify(await s.run(toastsJs))}; orders ${JSON.stringify(await mine())}`);
    });
    assert.equal(await held(mNo), 0);
    assert.equal(await orderPosts(), 1);
    assert.deepEqual(await mine(), []);
    await s.until(shownHeld(10), 'the desk to show 10 yes held', 60000);
    await s.screenshot('orders-close-sold');

    // A resting close of the 10 well above the book.
    await click(s, m, 'desk-sell', { price: '0.60', stake: '10' });
    const [close] = await eventually(async () => ((await mine()).length > 0 ? mine() : null), 'the resting close', 30000);
    assert.deepEqual([close.side, close.asset_id], ['SELL', mYes]);
    assert.ok(sameNumber(close.size, 10), JSON.stringify(close));
    await s.until(`${rowJs(nameOf(m))}.querySelector('[data-order-id="${close.id}"]') !== null`, 'the close on the desk', 60000);

    // "Cash out" cancels it and sells the whole position at the best back.
    await sim.control('DELETE', '/requests');
    await click(s, m, 'desk-cash-out', { price: bid.toFixed(2), stake: '10' });
    await eventually(async () => (await held(mYes)) < 1e-9, 'the position sold', 30000).catch(async (e) => {
      throw new Error(`${e.message}; held ${await held(mYes)}; notices ${JSON.stringify(await s.run(toastsJs))}; orders ${JSON.stringify(await mine())}`);
    });
    assert.deepEqual(await mine(), []);
    const posts = await orderPosts();
    assert.equal(posts, 1);
    await s.screenshot('orders-cash-out');

    // Cashed out: a second "Cash out" sends nothing and says why.
    const before = (await s.run(toastsJs)).length;
    await click(s, m, 'desk-cash-out', { price: bid.toFixed(2), stake: '10' });
    const said = await eventually(async () => (await s.run(toastsJs)).slice(before).find((t) => !t.endsWith('Connected to Ridivedaza!')), 'the second cash-out notice', 30000);
    assert.match(said, /Cash-out already placed — give it a moment|Nothing to close right now/);
    assert.equal(await orderPosts(), posts);
    await s.screenshot('orders-cash-out-again');
  });
});

/** The signed-in wallet's address as the desk shows it. */
async function walletOf(s) {
  const status = await s.run(`return ${q('desk-status')}.textContent;`);
  return /0x[0-9a-fA-F]{40}/.exec(status)?.[0];
}
