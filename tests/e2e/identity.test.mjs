// A trader's public identity, tried in the real app against the exchange
// simulator's identity API as a new trader meets it: W1 (no identity yet)
// signs in, picks a nickname in the dialog that opens, adds an e-mail in the
// one that follows, hides and shows the nickname in the header's chip and
// copies the public id; another wallet without a nickname meets a taken
// name; after a restart W1 signs in and is asked nothing.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { startThrowawayKeyring } from './keyring.mjs';
import { byTestId as q, invokeJs, logOut, signedInHome, signInWithKey, typeInto } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The exchange's clock runs from now, so the app's signed requests fall in its time window.
const scenario = { ...board, clock_start_ms: Date.now() };

// Test keys of the demo board's wallets given there by address only: W1
// (no identity) and W2 (none either).
const w1Key = `0x${'a1'.repeat(32)}`;
const w1Signer = '0x5d5c99edf529335160ff180fa141dd4967fc00d2';
const w2Key = `0x${'b2'.repeat(32)}`;

let sim;
let env;
let keyring;
before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-identity-' });
  // The identity session (its access token and refresh cookie) is kept in the
  // secrets bundle, so the app needs a Secret Service: a throw-away one.
  keyring = await startThrowawayKeyring();
  env = await Environment.start({
    binary: simApp,
    extraEnv: { ZV_SIM_RUN_DIR: sim.runDir, DBUS_SESSION_BUS_ADDRESS: keyring.address },
  });
});
after(async () => {
  await env?.stop();
  sim?.stop();
  await keyring?.stop();
});

const dialogNamed = (label) => `document.querySelector('[role=dialog][aria-label=${JSON.stringify(label)}]')`;
const NICKNAME_DIALOG = 'Pick your Zentavrill nickname';
const buttonIn = (scope, text) =>
  `[...(${scope}?.querySelectorAll('button') ?? [])].find((b) => b.textContent === ${JSON.stringify(text)})`;
/** A click the page takes as the trader's own (the clipboard needs one), through the driver. */
async function userClick(s, css) {
  const element = await s.cmd('POST', '/element', { using: 'css selector', value: css });
  await s.cmd('POST', `/element/${Object.values(element)[0]}/click`, {});
}

async function clipboardText() {
  const { stdout } = await promisify(execFile)('xclip', ['-selection', 'clipboard', '-o'], {
    env: { ...process.env, DISPLAY: env.display },
  });
  return stdout;
}

const storedHideIdentity = (s) =>
  s.run(`return JSON.parse(localStorage.getItem('settings') ?? '{}')?.global?.hideIdentity ?? null;`);

test('W1 picks a nickname and an e-mail, hides and shows the chip, copies its id; a taken name is refused', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'identity-first-sign-in', async () => {
      await signInWithKey(s, w1Key, signedInHome, 'the signed-in home page');
      await s.until(`${dialogNamed(NICKNAME_DIALOG)} !== null`, 'the nickname dialog', 20000);
      await s.screenshot('identity-nickname-dialog');
      await s.run(typeInto('nickname-input', ' Bob-1 '));
      await s.until(`${buttonIn(dialogNamed(NICKNAME_DIALOG), 'Reserve nickname')}?.disabled === false`, 'Reserve to be ready');
      await s.run(`${buttonIn(dialogNamed(NICKNAME_DIALOG), 'Reserve nickname')}.click();`);
      await s.until(`${q('identity-name')}?.textContent === 'bob-1'`, 'the chip with the nickname', 15000);
      await s.until(`${dialogNamed(NICKNAME_DIALOG)} === null`, 'the nickname dialog to close');
      const reserved = await sim.control('GET', `/identity?wallet=${w1Signer}`);
      assert.equal(reserved.nickname, 'bob-1');
      assert.equal(reserved.nickname_confirmed, false);
      assert.equal(reserved.email, null);

      // The e-mail dialog follows.
      await s.until(`${dialogNamed('Add your email')} !== null`, 'the e-mail dialog', 15000);
      await s.run(typeInto('email-input', 'trader@example.test'));
      await s.run(`${buttonIn(dialogNamed('Add your email'), 'Send code')}.click();`);
      await s.until(`${dialogNamed('Enter the code')} !== null`, 'the code step', 15000);
      assert.ok((await s.run(`return ${dialogNamed('Enter the code')}.textContent;`)).includes('trader@example.test'));
      await s.run(typeInto('email-code-input', '12 34-56'));
      // Only the digits stay, as typed.
      assert.equal(await s.run(`return ${q('email-code-input')}.value;`), '123456');
      await s.screenshot('identity-email-code');
      await s.run(`${buttonIn(dialogNamed('Enter the code'), 'Save')}.click();`);
      await s.until(`document.querySelector('[role=dialog]') === null`, 'the e-mail dialog to close', 15000);
      const saved = await sim.control('GET', `/identity?wallet=${w1Signer}`);
      assert.equal(saved.email, 'trader@example.test');
      await s.screenshot('identity-chip');

      // A click on the name hides it (and the id) and keeps the choice; a second shows it.
      await s.run(`${q('identity-name')}.click();`);
      await s.until(`${q('identity-name')}?.textContent === '•••••••'`, 'the hidden name');
      assert.equal(await s.run(`return ${q('identity-public-id')};`), null);
      await eventually(async () => (await storedHideIdentity(s)) === true, 'global.hideIdentity stored');
      assert.equal(await s.run(`return ${q('identity-name')}.title;`), 'Name hidden. Click to show it.');
      await s.screenshot('identity-chip-hidden');
      await s.run(`${q('identity-name')}.click();`);
      await s.until(`${q('identity-name')}?.textContent === 'bob-1'`, 'the name shown again');
      await eventually(async () => (await storedHideIdentity(s)) === false, 'global.hideIdentity cleared');

      // The id shows blurred until asked for; a click copies it.
      assert.equal(await s.run(`return ${q('identity-public-id')}.textContent;`), saved.public_id);
      assert.ok(await s.run(`return ${q('identity-public-id')}.classList.contains('zv-identity-id--blurred');`));
      await s.run(`${buttonIn(q('identity-chip'), 'Show ID')}.click();`);
      await s.until(`!${q('identity-public-id')}.classList.contains('zv-identity-id--blurred')`, 'the id unblurred');
      assert.ok(await s.run(`return ${buttonIn(q('identity-chip'), 'Hide ID')} != null;`));
      await s.run(`${invokeJs} await invoke('plugin:window|set_focus', { label: 'main' });`);
      await userClick(s, '[data-testid=identity-public-id]');
      await s.until(`document.body.innerText.includes('Copied to clipboard')`, 'the copied toast', 5000);
      await eventually(async () => (await clipboardText().catch(() => '')) === saved.public_id, 'the id on the clipboard');
      await s.screenshot('identity-id-copied');

      // Another wallet without a nickname asks for one again; a taken name is refused.
      await logOut(s);
      await signInWithKey(s, w2Key, signedInHome, 'the signed-in home page as W2');
      await s.until(`${dialogNamed(NICKNAME_DIALOG)} !== null`, "W2's nickname dialog", 20000);
      await s.run(typeInto('nickname-input', 'taken-name'));
      await s.until(`${buttonIn(dialogNamed(NICKNAME_DIALOG), 'Reserve nickname')}?.disabled === false`, 'Reserve to be ready');
      await s.run(`${buttonIn(dialogNamed(NICKNAME_DIALOG), 'Reserve nickname')}.click();`);
      await s.until(`${dialogNamed(NICKNAME_DIALOG)}?.querySelector('[role=alert]') != null`, 'the refusal', 15000);
      assert.equal(
        await s.run(`return ${dialogNamed(NICKNAME_DIALOG)}.querySelector('[role=alert]').textContent;`),
        'That nickname is taken. Pick another.',
      );
      await s.screenshot('identity-name-taken');
      await s.run(`${buttonIn(dialogNamed(NICKNAME_DIALOG), 'Later')}.click();`);
      await s.until(`${q('identity-set-handle')}?.textContent === 'Set your handle'`, 'the chip asking for a handle');
      await logOut(s);
    });
  } finally {
    await s.end();
  }
});

test('after a restart W1 signs in and no dialog opens', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'identity-restart', async () => {
      await signInWithKey(s, w1Key, signedInHome, 'the signed-in home page');
      await s.until(`${q('identity-name')}?.textContent === 'bob-1'`, 'the chip with the nickname', 20000);
      // Long enough for either gate to have opened.
      await new Promise((r) => setTimeout(r, 3000));
      assert.equal(await s.run(`return document.querySelector('[role=dialog]');`), null);
      await s.screenshot('identity-after-restart');
    });
  } finally {
    await s.end();
  }
});
