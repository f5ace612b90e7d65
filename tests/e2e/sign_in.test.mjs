// A new trader signs in on the real app's sign-in page against the exchange
// simulator: the key is pasted from the X clipboard, the page finds the
// proxy wallet the key controls and what it holds, and signing in lands on
// the signed-in home page with the key loaded in the back end, where the
// balance bar shows the wallet's funds, the main window's statement archive
// holds exactly the records the reference derives from the simulator's rows,
// and the bar logs out again. One more row on the simulator, and signing in
// again archives only that row, the coverage staying one span that reaches
// the sign-in; a market window opened then reads no account activity.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { request } from 'node:https';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs, signInWithKey } from './page.mjs';
import { pageRow, statementRecords } from '../reference/account-figures.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const simApp = process.env.ZR_SIM_APP_BINARY ?? join(root, 'build/sim/zentavrill-ridivedaza');
const simServer = [
  process.env.ZR_SIM_SERVER_BINARY,
  join(root, 'build/sim/tools/exchange-sim/exchange-sim'),
  join(root, 'build/sim-check/tools/exchange-sim/exchange-sim'),
  join(root, 'build/dev/tools/exchange-sim/exchange-sim'),
].find((p) => p && existsSync(p));
const missing = !existsSync(simApp) ? `no sim build of the app at ${simApp}` : !simServer ? 'no exchange-sim binary' : null;
if (missing && process.env.ZR_E2E_REQUIRE_SIM) throw new Error(missing);

const scenarioFile = join(root, 'tools/exchange-sim/scenarios/demo-board.json');
// The demo board's test key that trades through its proxy wallet ($2,500).
const proxyKey = JSON.parse(readFileSync(scenarioFile, 'utf8')).wallets.find((w) => w.signature_type === 1).private_key;

let sim;
let simLog = '';
let env;
let simRunDir;

const ports = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/ports.json'), 'utf8'));
const dataPort = ports.data;

/** A control-port call of the simulator, over its per-run CA; answers the parsed body. */
function control(method, path, body) {
  const ca = readFileSync(join(simRunDir, 'ca.pem'));
  const text = body === undefined ? undefined : JSON.stringify(body);
  const headers = text === undefined ? {} : { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) };
  return new Promise((resolve, reject) => {
    const req = request({ host: 'localhost', port: ports.control, method, path, ca, headers }, (res) => {
      let answer = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (answer += chunk));
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(answer)) : reject(new Error(`${path}: ${res.statusCode} ${answer}`))));
    });
    req.on('error', reject);
    req.end(text);
  });
}

/** The simulator's activity rows of a wallet, as its data API answers them. */
function simActivity(wallet) {
  const ca = readFileSync(join(simRunDir, 'ca.pem'));
  return new Promise((resolve, reject) => {
    const path = `/v2/activity?user=${wallet}&limit=1000`;
    const req = request({ host: 'localhost', port: dataPort, path, ca }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(body).data) : reject(new Error(body))));
    });
    req.on('error', reject);
    req.end();
  });
}

async function startSimulator() {
  const runDir = mkdtempSync(join(tmpdir(), 'zr-e2e-sim-'));
  // Its standard input stays open as long as this process holds the pipe.
  sim = spawn(simServer, ['--scenario', scenarioFile, '--run-dir', runDir, '--ports', 'fixed'], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  sim.stderr.on('data', (d) => (simLog += d));
  const lines = createInterface({ input: sim.stdout });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the simulator sent no ready line')), 15000);
    lines.on('line', (line) => {
      if (JSON.parse(line).event === 'ready') {
        clearTimeout(timer);
        resolve();
      }
    });
    sim.once('exit', (code) => reject(new Error(`the simulator exited with ${code}: ${simLog}`)));
  });
  return runDir;
}

function offerOnClipboard(text) {
  const p = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], {
    stdio: ['pipe', 'ignore', 'ignore'],
    env: { ...process.env, DISPLAY: env.display },
  });
  p.stdin.end(text);
  return p;
}

async function clipboardText() {
  const { stdout } = await promisify(execFile)('xclip', ['-selection', 'clipboard', '-o'], {
    env: { ...process.env, DISPLAY: env.display },
  });
  return stdout;
}

async function eventually(fn, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn().catch(() => false);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Every file under `dir` that holds `needle`. */
function filesHolding(dir, needle) {
  const found = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const st = statSync(p, { throwIfNoEntry: false });
      if (!st) continue;
      if (st.isDirectory()) walk(p);
      else if (st.isFile() && readFileSync(p).includes(needle)) found.push(p);
    }
  };
  walk(dir);
  return found;
}

/** The main window's statement archive of a wallet: its records and its coverage rows. */
const readArchive = (s, lowerWallet) =>
  s.run(`
    const db = await new Promise((ok, fail) => {
      const r = indexedDB.open('zentavrill-bets-${lowerWallet}');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const all = (store) => new Promise((ok, fail) => {
      const r = db.transaction(store).objectStore(store).getAll();
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const out = { bets: await all('bets'), coverage: await all('coverage') };
    db.close();
    return out;`);

const byId = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

let owner;
// What the first case signed in as and archived, for the second.
let signedInWallet;
let firstArchive;
before(async () => {
  if (missing) return;
  const runDir = await startSimulator();
  simRunDir = runDir;
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: runDir } });
});
after(async () => {
  if (owner && owner.exitCode === null) owner.kill('SIGTERM');
  await env?.stop();
  sim?.stdin.end();
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;

test('a pasted key finds its proxy wallet and signs in', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'sign-in', async () => {
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in page');
      assert.equal(await s.run(`return ${q('sign-in-submit')}.disabled;`), true);
      await s.screenshot('sign-in-start');

      owner = offerOnClipboard(`${proxyKey}\n`);
      await eventually(async () => (await clipboardText()) === `${proxyKey}\n`, 'xclip to hold the key');
      await s.run(`${invokeJs} await invoke('plugin:window|set_focus', { label: 'main' });`);
      await eventually(
        () => s.run(`${invokeJs} return invoke('plugin:window|is_focused', { label: 'main' });`),
        'the main window to be active',
      );

      await s.run(`${q('sign-in-paste')}.click();`);
      await s.until(`${q('sign-in-key')}.value.length === 66`, 'the pasted key in the field');
      assert.equal(await s.run(`return ${q('sign-in-key')}.type;`), 'password');
      assert.equal(await clipboardText(), '');

      await s.until(`${q('sign-in-found')}?.textContent.includes('$2,500.00 pUSD')`, 'the found account', 20000);
      const found = await s.run(`return ${q('sign-in-found')}.textContent;`);
      assert.match(found, /Ridivedaza Proxy 0x[0-9a-f]{4}…[0-9a-f]{4}/);
      await s.until(`!${q('sign-in-submit')}.disabled`, 'the sign-in button to be ready');
      assert.equal(await s.run(`return ${q('sign-in-submit')}.textContent;`), 'Sign in');
      await s.screenshot('sign-in-found');

      await s.run(`${q('sign-in-submit')}.click();`);
      await s.until(`${q('signer-state')}?.textContent === 'Signer: key loaded'`, 'the signed-in home page', 30000);
      // The home route, whether the page's address carries it as "#/" or not at all.
      assert.ok(['', '#/'].includes(await s.run(`return location.hash;`)));
      assert.equal(await s.run(`${invokeJs} return invoke('signer_is_loaded');`), true);
      const stored = await s.run(`
        const core = JSON.parse(localStorage.getItem('core') ?? 'null') ?? {};
        const known = JSON.parse(localStorage.getItem('login-known-funders-v1') ?? '{}');
        return { core, known };`);
      const wallet = found.match(/0x[0-9a-f]{4}…[0-9a-f]{4}/)[0];
      assert.equal(stored.core.signatureType, 1);
      assert.ok(stored.core.walletAddress.startsWith(wallet.slice(0, 6)) && stored.core.walletAddress.endsWith(wallet.slice(-4)),
        JSON.stringify(stored.core));
      assert.deepEqual(Object.values(stored.known).map((k) => [k.address, k.signatureType]), [[stored.core.walletAddress, 1]]);
      // The balance bar reads the proxy wallet's funds: $2,500 of pUSD on the chain.
      await s.until(`${q('balance-cash')}?.textContent.endsWith('$2,500.00')`, 'the cash figure', 20000);
      const portfolio = await s.run(`return ${q('balance-portfolio')}.textContent;`);
      // The header's chip may show its figures by icon rather than by name.
      const value = Number(portfolio.replace(/^.*\$/, '').replace(/,/g, ''));
      assert.ok(value >= 2500, portfolio);
      await s.screenshot('signed-in');

      // The main window archived the wallet's statement: exactly the reference's records.
      const lowerWallet = stored.core.walletAddress.toLowerCase();
      await s.until(`localStorage.getItem('zentavrill-bets-id-scheme-${lowerWallet}') === 'v3-price-usdc'`,
        'the first statement sync', 30000);
      const archived = await readArchive(s, lowerWallet);
      const rows = await simActivity(lowerWallet);
      assert.ok(rows.length > 100, `${rows.length} seeded rows`);
      assert.deepEqual(archived.bets.sort(byId), statementRecords(rows.map(pageRow), stored.core.walletAddress).sort(byId));
      assert.equal(archived.coverage.length, 1);
      assert.equal(archived.coverage[0].coverage.segments.length, 1);
      signedInWallet = stored.core.walletAddress;
      firstArchive = archived;

      // The key is nowhere the page shows or stores, nor in the session's files.
      const bare = proxyKey.slice(2);
      assert.equal(await s.run(`return document.body.innerText.toLowerCase().includes('${bare}');`), false);
      assert.equal(await s.run(`return JSON.stringify({ ...localStorage }).toLowerCase().includes('${bare}');`), false);
      for (const dir of [env.dataHome, env.cacheHome]) assert.deepEqual(filesHolding(dir, bare), []);
      assert.equal(simLog.includes(bare), false);

      // Log out from the bar, after the question: back to the sign-in page, the key unloaded.
      await s.run(`${q('balance-logout')}.click();`);
      await s.until(`[...document.querySelectorAll('[role=alertdialog] button')].some((b) => b.textContent === 'Log Out')`,
        'the log-out question');
      await s.run(`[...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent === 'Log Out').click();`);
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in page again');
      assert.equal(await s.run(`${invokeJs} return invoke('signer_is_loaded');`), false);
      assert.equal(await s.run(`return ${q('sign-in-key')}.value;`), '');
    });
  } finally {
    await s.end();
  }
});

test('one more activity row: signing in again archives only it; a market window reads no activity', { skip: missing ?? false }, async () => {
  assert.ok(firstArchive, 'the first case archived the statement');
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'sign-in-again', async () => {
      const lowerWallet = signedInWallet.toLowerCase();
      // A buy of the wallet's newest market, stamped now, as the exchange would list a new fill.
      const before = await simActivity(lowerWallet);
      const newest = before.find((row) => row.type === 'TRADE') ?? before[0];
      const added = {
        ...newest,
        type: 'TRADE',
        side: 'BUY',
        size: '4',
        price: '0.25',
        usdc_size: '1',
        timestamp: Math.floor(Date.now() / 1000),
        transaction_hash: `0x${'e2'.repeat(32)}`,
      };
      delete added.proxy_wallet;
      assert.deepEqual(await control('POST', '/activity', { wallet: lowerWallet, rows: [added] }), { appended: 1 });
      const rows = await simActivity(lowerWallet);
      assert.equal(rows.length, before.length + 1);

      const activityReads = async () =>
        (await control('GET', '/received-http?service=data')).requests.filter((r) => r.path === '/v2/activity');
      // The main window's reward ledger reads its own kinds of activity a few seconds after signing in.
      const rewardReads = async () =>
        (await activityReads()).filter((r) => r.query.some(([name, value]) => name === 'type' && value === 'REWARD'));
      const rewardReadsBefore = (await rewardReads()).length;

      const signedInAt = Date.now();
      await signInWithKey(s, proxyKey, `${q('signer-state')}?.textContent === 'Signer: key loaded'`, 'the signed-in home page');
      const wanted = statementRecords(rows.map(pageRow), signedInWallet).sort(byId);
      let archived;
      await eventually(async () => {
        archived = await readArchive(s, lowerWallet);
        return archived.bets.length === wanted.length && archived.coverage[0]?.coverage.segments[0]?.to >= signedInAt;
      }, 'the second statement sync', 30000);
      assert.deepEqual(archived.bets.sort(byId), wanted);
      // Only the new row's records came in; every earlier record is as it was.
      const earlier = new Set(firstArchive.bets.map((b) => b.id));
      const arrived = archived.bets.filter((b) => !earlier.has(b.id));
      assert.deepEqual(arrived, statementRecords([pageRow(added)], signedInWallet).sort(byId));
      assert.deepEqual(archived.bets.filter((b) => earlier.has(b.id)), firstArchive.bets);
      assert.equal(archived.coverage.length, 1);
      assert.equal(archived.coverage[0].coverage.segments.length, 1);
      assert.ok(archived.coverage[0].coverage.segments[0].to >= signedInAt, JSON.stringify(archived.coverage));
      await s.screenshot('signed-in-again');

      // A market window opened from the board reads no account activity. The main
      // window's own reads of the sign-in are over first.
      await eventually(async () => (await rewardReads()).length > rewardReadsBefore, "the main window's reward read", 30000);
      const activityBefore = (await activityReads()).length;
      const main = await s.cmd('GET', '/window');
      const row = `[...document.querySelectorAll('[data-testid=match-row]')].find((r) => r.textContent.includes('Harrowgate'))`;
      await s.until(`${row} != null`, 'the fixture row', 30000);
      await s.run(`${row}.querySelector('[data-testid=open-match-odds]').click();`);
      const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window', 20000);
      await s.cmd('POST', '/window', { handle });
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      // Long enough for the window's own reads (orders, fills, positions) to have gone out.
      await new Promise((r) => setTimeout(r, 5000));
      await s.screenshot('market-window-after-sync');
      const all = (await control('GET', '/received-http?service=data')).requests;
      assert.ok(all.length < 256, `the simulator kept only the newest ${all.length} data requests`);
      // The account service's statement, reward and market-history reads all
      // name a sort direction. A market window's own fill reads also ask
      // `/v2/activity`, for the cash-out rows only (user and limit, no sort).
      // Those are the exchange facade's, not the account's.
      const accountReads = (await activityReads())
        .slice(activityBefore)
        .filter((r) => r.query.some(([name]) => name === 'sort_direction'));
      assert.deepEqual(accountReads, [], 'account activity read while the market window was open');
      await s.cmd('POST', '/window', { handle: main });
    });
  } finally {
    await s.end();
  }
});
