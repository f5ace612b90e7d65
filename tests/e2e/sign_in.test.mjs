// A new trader signs in on the real app's sign-in page against the exchange
// simulator: the key is pasted from the X clipboard, the page finds the
// proxy wallet the key controls and what it holds, and signing in lands on
// the signed-in home page with the key loaded in the back end, where the
// balance bar shows the wallet's funds, the main window's statement archive
// holds exactly the records the reference derives from the simulator's rows,
// and the bar logs out again. One more row on the simulator, and signing in
// again archives only that row, the coverage staying one span that reaches
// the sign-in; a market window opened then reads no account activity.
// W1's key finds its proxy and the funds it holds; a key kept in the
// device's keyring (a throw-away one on a private bus) signs in after a
// restart with "Continue" and is forgotten again; the account field finds a
// profile by name and refuses a key; the connection test names the country.
// At the end no form of any key used is anywhere it must not be.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { request } from 'node:https';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { startThrowawayKeyring } from './keyring.mjs';
import { answerRecorderJs, filesHoldingSecret, formsIn } from './leaks.mjs';
import { invokeJs, logOut, signedInHome, signInWithKey, typeInto } from './page.mjs';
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
// The test key of the demo board's W1, given there by address only: its proxy
// wallet holds $1,234.56 pUSD and $0.50 USDC.e, and gamma's "Alice" points at it.
const w1Key = `0x${'a1'.repeat(32)}`;
const w1Signer = '0x5d5c99edf529335160ff180fa141dd4967fc00d2';
const w1Proxy = '0x451bc7104736ef460b36214ccc9f92fff130c6d1';

let sim;
let simLog = '';
let env;
let simRunDir;
let keyring;
let scenarioDir;
// The app's own standard output and error, kept by the wrapper the driver starts.
let appOutput;
// What every session's page held at its end: its text, its web storage and the bridge's answers.
const pageRecords = [];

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
  // The exchange's clock runs from now, so the app's signed requests fall in its time window.
  // The scenario (which holds the demo board's own test keys) lives outside the run folder the leak check reads.
  scenarioDir = mkdtempSync(join(tmpdir(), 'zr-e2e-scenario-'));
  const scenario = join(scenarioDir, 'scenario.json');
  writeFileSync(scenario, JSON.stringify({ ...JSON.parse(readFileSync(scenarioFile, 'utf8')), clock_start_ms: Date.now() }));
  // Its standard input stays open as long as this process holds the pipe.
  sim = spawn(simServer, ['--scenario', scenario, '--run-dir', runDir, '--ports', 'fixed'], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  sim.stderr.on('data', (d) => (simLog += d));
  const lines = createInterface({ input: sim.stdout });
  lines.on('line', (line) => (simLog += `${line}\n`));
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
  keyring = await startThrowawayKeyring();
  appOutput = mkdtempSync(join(tmpdir(), 'zr-e2e-app-output-'));
  const wrapper = join(appOutput, 'app.sh');
  writeFileSync(wrapper, `#!/bin/sh\nexec '${simApp}' "$@" >>'${appOutput}/stdout.txt' 2>>'${appOutput}/stderr.txt'\n`);
  chmodSync(wrapper, 0o755);
  env = await Environment.start({
    binary: wrapper,
    extraEnv: { ZV_SIM_RUN_DIR: runDir, DBUS_SESSION_BUS_ADDRESS: keyring.address },
  });
});
after(async () => {
  if (owner && owner.exitCode === null) owner.kill('SIGTERM');
  await env?.stop();
  sim?.stdin.end();
  await keyring?.stop();
  if (appOutput) rmSync(appOutput, { recursive: true, force: true });
  if (scenarioDir) rmSync(scenarioDir, { recursive: true, force: true });
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;

/** A fresh start of the app, the bridge's answers recorded from its first page script on. */
async function openSession() {
  const s = await env.session();
  await s.run(answerRecorderJs);
  return s;
}

/** Keeps what the page holds (its text, web storage and the answers it got), then ends the app. */
async function closeSession(s) {
  try {
    pageRecords.push(
      await s.run(`return {
        text: document.body.innerText,
        html: document.documentElement.outerHTML,
        storage: JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }),
        answers: window.__zrAnswers ?? [],
      };`),
    );
  } finally {
    await s.end();
  }
}

const buttonNamed = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(text)})`;


test('a pasted key finds its proxy wallet and signs in', { skip: missing ?? false }, async () => {
  const s = await openSession();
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
      await s.until(signedInHome, 'the signed-in home page', 30000);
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
      await logOut(s);
      assert.equal(await s.run(`${invokeJs} return invoke('signer_is_loaded');`), false);
      assert.equal(await s.run(`return ${q('sign-in-key')}.value;`), '');
    });
  } finally {
    await closeSession(s);
  }
});

test('one more activity row: signing in again archives only it; a market window reads no activity', { skip: missing ?? false }, async () => {
  assert.ok(firstArchive, 'the first case archived the statement');
  const s = await openSession();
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
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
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
    await closeSession(s);
  }
});

test("W1's pasted key: its proxy's funds on the page and the bar, both key levels accepted", { skip: missing ?? false }, async () => {
  const s = await openSession();
  try {
    await withScreenshotOnFailure(s, 'sign-in-w1', async () => {
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in page');
      const authBefore = (await control('GET', '/stats')).auth;
      if (owner && owner.exitCode === null) owner.kill('SIGTERM');
      owner = offerOnClipboard(`${w1Key}\n`);
      await eventually(async () => (await clipboardText()) === `${w1Key}\n`, 'xclip to hold the key');
      await s.run(`${invokeJs} await invoke('plugin:window|set_focus', { label: 'main' });`);
      await s.run(`${q('sign-in-paste')}.click();`);
      await s.until(`${q('sign-in-key')}.value.length === 66`, 'the pasted key in the field');
      assert.equal(await s.run(`return ${q('sign-in-key')}.type;`), 'password');
      assert.equal(await clipboardText(), '');
      await s.until(`${q('sign-in-found')}?.textContent.includes('pUSD + USDC')`, 'the found account', 20000);
      assert.equal(
        await s.run(`return ${q('sign-in-found')}.textContent;`),
        `Found Ridivedaza Proxy ${w1Proxy.slice(0, 6)}…${w1Proxy.slice(-4)} holding $1,235.06 pUSD + USDC`,
      );
      await s.until(`!${q('sign-in-submit')}.disabled`, 'the sign-in button to be ready');
      await s.screenshot('sign-in-w1-found');

      await s.run(`${q('sign-in-submit')}.click();`);
      await s.until(signedInHome, 'the signed-in home page', 30000);
      assert.equal(JSON.parse(await s.run(`return localStorage.getItem('core');`)).walletAddress.toLowerCase(), w1Proxy);
      await s.until(`${q('balance-cash')}?.textContent.endsWith('$1,234.56')`, 'the cash figure', 20000);
      await s.until(`${q('balance-portfolio')}?.textContent.endsWith('$1,334.56')`, 'the portfolio figure', 20000);
      await s.screenshot('sign-in-w1-signed-in');
      // The sign-in derived the account's API key (level 1) and used it (level 2); nothing was refused.
      const auth = (await control('GET', '/stats')).auth;
      const counts = JSON.stringify({ before: authBefore, after: auth });
      assert.ok(auth.l1_ok > authBefore.l1_ok, counts);
      assert.ok(auth.l2_ok > authBefore.l2_ok, counts);
      assert.equal(auth.l1_refused, authBefore.l1_refused, counts);
      assert.equal(auth.l2_refused, authBefore.l2_refused, counts);
      await logOut(s);
    });
  } finally {
    await closeSession(s);
  }
});

test('a remembered key: "Continue" after a restart signs in with no key typed; forgetting it empties the keyring', { skip: missing ?? false }, async () => {
  const first = await openSession();
  try {
    await withScreenshotOnFailure(first, 'sign-in-remember', async () => {
      await first.until(`${q('sign-in-form')} !== null`, 'the sign-in form');
      await first.run(typeInto('sign-in-key', w1Key));
      await first.run(`document.querySelector('.sign-in__check input[type=checkbox]').click();`);
      assert.equal(await first.run(`return document.querySelector('.sign-in__check input').checked;`), true);
      await first.until(`${q('sign-in-submit')} && !${q('sign-in-submit')}.disabled`, 'the sign-in button to be ready', 30000);
      await first.run(`${q('sign-in-submit')}.click();`);
      await first.until(signedInHome, 'the signed-in home page', 30000);
      // The keyring now holds the key; only its address is read back.
      const stored = await first.run(`${invokeJs} return invoke('keychain_pk_address');`);
      assert.equal(String(stored).toLowerCase(), w1Signer);
    });
  } finally {
    await closeSession(first);
  }

  const again = await openSession();
  try {
    await withScreenshotOnFailure(again, 'sign-in-continue', async () => {
      await again.until(`${buttonNamed('Continue')} != null`, 'the remembered key\'s "Continue"', 20000);
      assert.equal(await again.run(`return ${q('sign-in-key')};`), null);
      assert.equal(await again.run(`${invokeJs} return invoke('signer_is_loaded');`), false);
      await again.screenshot('sign-in-continue');
      await again.run(`${buttonNamed('Continue')}.click();`);
      await again.until(signedInHome, 'the signed-in home page', 30000);
      await again.until(`${q('balance-cash')}?.textContent.endsWith('$1,234.56')`, "W1's cash figure", 20000);
      assert.equal(JSON.parse(await again.run(`return localStorage.getItem('core');`)).walletAddress.toLowerCase(), w1Proxy);

      await logOut(again);
      await again.until(`${buttonNamed('Forget on this device')} != null`, 'the remembered key again');
      await again.run(`${buttonNamed('Forget on this device')}.click();`);
      await again.until(`${q('sign-in-form')} !== null`, 'the form once the key is forgotten');
      assert.equal(await again.run(`${invokeJs} return invoke('keychain_pk_address');`), null);
      assert.equal(await again.run(`${invokeJs} return invoke('signer_is_loaded');`), false);
    });
  } finally {
    await closeSession(again);
  }
});

test('the account field: "@alice" finds her proxy, a key is refused and emptied; the connection test names the country', { skip: missing ?? false }, async () => {
  const s = await openSession();
  try {
    await withScreenshotOnFailure(s, 'sign-in-account-field', async () => {
      await s.until(`${q('sign-in-account')} !== null`, 'the account field');
      await s.run(typeInto('sign-in-account', '@alice'));
      await s.until(`${q('sign-in-lookup')} !== null`, 'the profile lookup', 10000);
      assert.equal(await s.run(`return ${q('sign-in-lookup')}.textContent;`), `Found alice ${w1Proxy.slice(0, 6)}…${w1Proxy.slice(-4)}`);
      await s.until(`${q('sign-in-inspection')}?.textContent.includes('Holds')`, 'the inspection of her wallet', 20000);
      assert.equal(await s.run(`return ${q('sign-in-inspection')}.textContent;`), `Ridivedaza Proxy · Holds $1,235.06 pUSD + USDC · Owner: ${w1Signer.slice(0, 6)}…${w1Signer.slice(-4)}`);
      await s.screenshot('sign-in-alice');

      await s.run(typeInto('sign-in-account', w1Key));
      await s.until(`${q('sign-in-account')}.value === ''`, 'the key emptied from the account field');
      assert.ok(
        await s.run(`return document.body.innerText.includes('That is a private key. It goes in the Private key field above, never here.');`),
      );

      await s.run(`${buttonNamed('Test connection')}.click();`);
      await s.until(`${q('sign-in-connection')} !== null`, 'the connection test', 15000);
      assert.equal(await s.run(`return ${q('sign-in-connection')}.textContent.trim();`), 'Connecting from Portugal · IP 127.0.0.1');
      assert.equal(await s.run(`return document.querySelector('[data-testid=sign-in-connection] .fi')?.className;`), 'fi fi-pt');
      await s.screenshot('sign-in-account-field');
    });
  } finally {
    await closeSession(s);
  }
});

test('no form of a key used is in any file, output, simulator record, answer or page text but the paste answer', { skip: missing ?? false }, async () => {
  assert.ok(pageRecords.length >= 5, 'every earlier session left its record');
  const received = [];
  for (const service of ['identity', 'aux', 'data']) received.push(JSON.stringify(await control('GET', `/received-http?service=${service}`)));
  const places = [env.dataHome, env.cacheHome, keyring.dataHome, appOutput, simRunDir];
  for (const key of [proxyKey, w1Key]) {
    assert.deepEqual(filesHoldingSecret(places, key), [], 'a file holds the key');
    assert.deepEqual(formsIn(env.driverLog, key), [], "the driver's output holds the key");
    assert.deepEqual(formsIn(simLog, key), [], "the simulator's output holds the key");
    assert.deepEqual(formsIn(received.join('\n'), key), [], "the simulator's received requests hold the key");
    for (const record of pageRecords) {
      assert.deepEqual(formsIn(record.text + record.html, key), [], 'the page shows the key');
      assert.deepEqual(formsIn(record.storage, key), [], 'web storage holds the key');
      const answering = record.answers.filter((a) => formsIn(a.text, key).length > 0).map((a) => a.cmd);
      assert.ok(answering.every((cmd) => cmd === 'clipboard_read_for_paste'), JSON.stringify(answering));
    }
  }
  // The pasted keys came back in the paste command's answers, which the recorder saw.
  const pasted = pageRecords.flatMap((r) => r.answers).filter((a) => formsIn(a.text, w1Key).length > 0);
  assert.deepEqual(pasted.map((a) => a.cmd), ['clipboard_read_for_paste']);

  // The same search finds a copy planted in the session's folders, in base64 at an odd offset.
  const planted = join(env.cacheHome, 'planted.txt');
  writeFileSync(planted, `note ${Buffer.from(`x${w1Key.slice(2).toUpperCase()}`).toString('base64')} end`);
  try {
    assert.equal(filesHoldingSecret(places, w1Key).length, 1);
  } finally {
    rmSync(planted);
  }
  assert.ok(formsIn(`log: 0X${w1Key.slice(2).toUpperCase()}`, w1Key).length > 0);
});
