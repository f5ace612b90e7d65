// Opening and closing windows as a trader does: a ladder window opened from
// the main window and closed with its own close button, a market's ladder
// window opened from the main window's "Open" button, and the main window's
// close confirmation that ends the application cleanly.
//
// The "Open" case needs the `sim` build of the app (build/sim, or
// ZR_SIM_APP_BINARY) and the simulator; it is skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId, invokeJs, signedInHome, signInWithKey } from './page.mjs';
import { closeEventDialog, matchOdds, showMarketRow } from './open-market.mjs';
import { simApp, simMissing, startSimulator } from './sim-run.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const simSkip = simMissing();

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

const journal = (of = env) => of.journalRecords();

async function until(pred, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await pred();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(150);
  }
}

/** A driver click on the element the CSS selector finds. */
async function click(s, selector) {
  const found = await s.cmd('POST', '/element', { using: 'css selector', value: selector });
  await s.cmd('POST', `/element/${found[ELEMENT]}/click`, {});
}

const winRecords = (kind, of = env) => journal(of).filter((r) => r.k === 'win' && r.kind === kind);

test('a ladder window opens once from the main window and closes with its close button', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'windows-ladder', async () => {
      await s.until(`document.querySelector('[data-testid="title-bar"]') !== null`, 'the main title bar');
      await sleep(500);
      await s.screenshot('title-bar-main');
      const main = await s.cmd('GET', '/window');
      // A double click: two requests, one window.
      await s.run(`
        const open = () => document.dispatchEvent(new CustomEvent('zr-test-open-window',
          { detail: JSON.stringify({ label: '0xe2e::::1', options: { title: 'Ladder' } }) }));
        open(); open();`);
      const handles = await until(async () => {
        const h = await s.cmd('GET', '/window/handles');
        return h.length === 2 ? h : null;
      }, 'the ladder window');
      await until(() => winRecords('singleLadder').some((r) => r.ph === 'opened'), 'the opened record', 20000);
      assert.deepEqual(
        winRecords('singleLadder').map((r) => r.ph),
        ['opening', 'opened'],
      );
      await sleep(500);
      assert.equal((await s.cmd('GET', '/window/handles')).length, 2, 'a second window opened');

      await s.cmd('POST', '/window', { handle: handles.find((h) => h !== main) });
      await s.until(`document.querySelector('[data-testid="title-bar"]') !== null`, 'the ladder title bar');
      assert.equal(await s.run(`return window.__ZR_WINDOW__.label;`), '0xe2e::::1');
      assert.equal(
        await s.run(`return document.querySelector('[aria-label="Maximize"]') === null;`),
        true,
        'a ladder window has no maximise control',
      );
      await sleep(500);
      await s.screenshot('title-bar-ladder');
      await click(s, 'button.titlebar-close').catch(() => {}); // the window may be gone before the driver answers
      await until(async () => {
        await s.cmd('POST', '/window', { handle: main }).catch(() => {});
        return (await s.cmd('GET', '/window/handles')).length === 1;
      }, 'the ladder window to close');
      await until(() => winRecords('singleLadder').some((r) => r.ph === 'destroyed'), 'the destroyed record');
      assert.deepEqual(
        winRecords('singleLadder').map((r) => r.ph),
        ['opening', 'opened', 'closing', 'destroyed'],
      );
    });
  } finally {
    await s.end();
  }
});

test('a market\'s ladder window opens once from its row in the main window and closes with its close button', {
  skip: simSkip ?? false,
}, async () => {
  const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
  const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
  const sim = await startSimulator({ ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] }, {
    ports: 'fixed',
    prefix: 'zr-e2e-windows-',
  });
  const simEnv = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
  const s = await simEnv.session();
  try {
    await withScreenshotOnFailure(s, 'windows-ladder', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      await s.until(`document.querySelector('[data-testid="title-bar"]') !== null`, 'the main title bar');
      await sleep(500);
      await s.screenshot('title-bar-main');
      const main = await s.cmd('GET', '/window');

      // A double click on the market's row in the match's dialog: two
      // requests, one window. The journal names a market's window by its
      // label's kind, "marketUndock".
      const row = await showMarketRow(s, matchOdds(board.events[0]));
      const button = await s.run(`
        const b = ${row};
        const box = b.getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2), text: b.textContent };`);
      assert.match(button.text, /^Match Odds/);
      await s.cmd('POST', '/actions', {
        actions: [
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pointerMove', origin: 'viewport', x: button.x, y: button.y, duration: 0 },
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
            ],
          },
        ],
      });
      await s.cmd('DELETE', '/actions');
      const handles = await until(async () => {
        const h = await s.cmd('GET', '/window/handles');
        return h.length === 2 ? h : null;
      }, 'the ladder window', 20000);
      await closeEventDialog(s);
      await until(() => winRecords('marketUndock', simEnv).some((r) => r.ph === 'opened'), 'the opened record', 20000);
      assert.deepEqual(
        winRecords('marketUndock', simEnv).map((r) => r.ph),
        ['opening', 'opened'],
      );
      await sleep(500);
      assert.equal((await s.cmd('GET', '/window/handles')).length, 2, 'a second window opened');
      const labels = await s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
      assert.equal(labels.filter((l) => l.endsWith(':::marketView')).length, 1, JSON.stringify(labels));

      await s.cmd('POST', '/window', { handle: handles.find((h) => h !== main) });
      await s.until(`document.querySelector('[data-testid="title-bar"]') !== null`, 'the ladder title bar');
      assert.match(await s.run(`return window.__ZR_WINDOW__.label;`), /:::marketView$/);
      assert.equal(
        await s.run(`return document.querySelector('[aria-label="Maximize"]') === null;`),
        true,
        'a ladder window has no maximise control',
      );
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'its ladders', 30000);
      await sleep(500);
      await s.screenshot('title-bar-ladder');
      await click(s, 'button.titlebar-close').catch(() => {}); // the window may be gone before the driver answers
      await until(async () => {
        await s.cmd('POST', '/window', { handle: main }).catch(() => {});
        return (await s.cmd('GET', '/window/handles')).length === 1;
      }, 'the ladder window to close');
      await until(() => winRecords('marketUndock', simEnv).some((r) => r.ph === 'destroyed'), 'the destroyed record');
      assert.deepEqual(
        winRecords('marketUndock', simEnv).map((r) => r.ph),
        ['opening', 'opened', 'closing', 'destroyed'],
      );
    });
  } finally {
    await s.end();
    await simEnv.stop();
    sim.stop();
  }
});

/** The X pointer: a press the window system sees, not one the driver makes inside the page. */
function pointer(display, ...args) {
  const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
}

test('the frameless main window is resized by pulling its bottom border', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'windows-resize', async () => {
      await s.until(`document.querySelector('[data-testid="title-bar"]') !== null`, 'the main title bar');
      const before = await s.cmd('GET', '/window/rect');
      const x = Math.round(before.x + before.width / 2);
      const y = Math.round(before.y + before.height - 2);
      pointer(env.display, 'mousemove', String(x), String(y));
      pointer(env.display, 'mousedown', '1');
      for (const dy of [20, 40, 60]) {
        pointer(env.display, 'mousemove', String(x), String(y - dy));
        await sleep(100);
      }
      pointer(env.display, 'mouseup', '1');
      const after = await until(async () => {
        const r = await s.cmd('GET', '/window/rect');
        return r.height !== before.height ? r : null;
      }, 'the window to change height');
      assert.ok(Math.abs(before.height - 60 - after.height) <= 4, `height ${before.height} → ${after.height}`);
      assert.equal(after.width, before.width);
      // A press well inside the page is the page's, not a resize.
      pointer(env.display, 'mousemove', String(x), String(Math.round(after.y + after.height / 2)));
      pointer(env.display, 'click', '1');
      await sleep(300);
      assert.equal((await s.cmd('GET', '/window/rect')).height, after.height);
    });
  } finally {
    await s.end();
  }
});

test('"Yes, Close" in the main window ends the app with code 0 and a clean exit record', async () => {
  const { session: s, status } = await env.sessionRecordingExit('close-confirmation');
  try {
    await withScreenshotOnFailure(s, 'windows-close-confirmation', async () => {
      await s.until(`document.querySelector('[data-testid="title-bar"]') !== null`, 'the main title bar');
      await click(s, 'button.titlebar-close');
      await s.until(
        `document.querySelector('[role="alertdialog"][aria-label="Close Zentavrill"]') !== null`,
        'the confirmation',
      );
      assert.equal(
        await s.run(`return document.querySelector('[role="alertdialog"] p').textContent;`),
        'Are you sure you want to close Zentavrill?',
      );
      await sleep(300);
      await s.screenshot('close-confirmation');
      const started = Date.now();
      await s
        .run(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Yes, Close').click();`)
        .catch(() => {});
      const exited = () => existsSync(status) && readFileSync(status, 'utf8').trim() !== '';
      while (Date.now() - started < 10000 && !exited()) await sleep(100);
      assert.ok(exited(), 'the app still runs 10 s after "Yes, Close"');
      assert.equal(readFileSync(status, 'utf8').trim(), '0');
      const run = journal().filter((r) => r.k === 'env').at(-1)?.sid;
      const mine = journal().filter((r) => r.sid === run);
      assert.deepEqual(
        mine.filter((r) => r.k === 'exit').map((r) => r.reason),
        ['clean'],
      );
      assert.deepEqual(
        mine.filter((r) => r.k === 'intent'),
        [],
        'the shutdown had to force the exit',
      );
    });
  } finally {
    await s.end();
  }
});
