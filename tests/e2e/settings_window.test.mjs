// The settings window in the real app against the exchange simulator: a
// second window asks for it with the application event and the main window
// shows it on its general tab; a window-placement choice reaches the other
// window's stored settings; Escape in an open list leaves the dialog; and the
// hot-keys tab records a key, moving it off the shortcut that held it, and
// refuses a key it cannot bind with a toast.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const scenario = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const modal = `document.querySelector('[data-testid=settings-modal]')`;
const select = (name) => `document.querySelector('[data-select="${name}"]')`;
const keyButton = (name) => `document.querySelector('[data-shortcut="${name}"]')`;
const listbox = `document.querySelector('[role=listbox]')`;
const OTHER = 'settings-e2e:::marketView';

/** A real key press through the driver, as the keyboard gives it to the focused page. */
async function press(s, key) {
  await s.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
}
const ESCAPE = '\uE00C';

async function storedGlobal(s) {
  return s.run(`return JSON.parse(localStorage.getItem('settings') ?? '{}').global ?? null;`);
}

test('the settings window from another window, its choices and its key editor', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'settings-window', async () => {
      await s.until(`document.querySelector('[data-testid=sign-in-page], [data-testid=main-header]') !== null`, 'the first page', 30000);
      const main = await s.cmd('GET', '/window');

      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${OTHER}', url: 'index.html#/marketView' });`);
      const other = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main),
        'the second window',
      );
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0`, 'the second page', 20000);
      await s.run(`${invokeJs} await invoke('plugin:event|emit', { event: 'open-settings-modal', payload: null });`);
      // Only main listens: the sender shows no dialog of its own.
      assert.equal(await s.run(`return ${modal};`), null);
      // Kept small so that the pictures show the main window.
      await s.run(`${invokeJs} await invoke('plugin:window|set_size', { label: '${OTHER}', value: { width: 240, height: 120 } });`);

      await s.cmd('POST', '/window', { handle: main });
      await s.until(`${modal}?.dataset.tab === 'general'`, 'the settings window on General', 15000);
      await s.screenshot('settings-general');

      await s.run(`${select('window-placement')}.click();`);
      await s.until(`${listbox} !== null`, 'the placement list');
      await s.run(`[...${listbox}.querySelectorAll('[role=option]')].find((o) => o.textContent === 'Remember last place').click();`);
      await s.until(`${select('window-placement')}.textContent.includes('Remember last place')`, 'the choice shown');

      await s.cmd('POST', '/window', { handle: other });
      const placed = await eventually(async () => {
        const g = await storedGlobal(s);
        return g?.windowPlacement === 'rememberLast' ? g : undefined;
      }, 'the placement in the other window');
      assert.equal(placed.sortInWindowOnOpen, false);
      await s.cmd('POST', '/window', { handle: main });

      await s.run(`${select('stake-type')}.click();`);
      await s.until(`${listbox} !== null`, 'the stake-type list');
      await press(s, ESCAPE);
      await s.until(`${listbox} === null`, 'the list closed');
      assert.notEqual(await s.run(`return ${modal};`), null, 'the dialog stays open');

      await s.run(`document.querySelector('[data-tab-id="hot-keys"]').click();`);
      await s.until(`${keyButton('toggleBetPanels')} !== null`, 'the hot-keys tab');
      assert.equal(await s.run(`return ${keyButton('changeStakeValue')}.textContent;`), 'A');
      await s.run(`${keyButton('toggleBetPanels')}.click();`);
      await s.until(`${keyButton('toggleBetPanels')}.textContent === 'press…'`, 'capturing');
      await press(s, 'a');
      await s.until(`${keyButton('toggleBetPanels')}.textContent === 'A'`, 'the new key');
      assert.equal(await s.run(`return ${keyButton('changeStakeValue')}.textContent;`), '—');

      await s.run(`${keyButton('flattenMarket')}.click();`);
      await press(s, '!');
      await s.until(
        `[...document.querySelectorAll('.Toastify__toast')].some((t) => t.textContent.includes('Use a letter, a number or F1–F12'))`,
        'the refusal toast',
      );
      assert.equal(await s.run(`return ${keyButton('flattenMarket')}.textContent;`), 'press…');
      await s.screenshot('settings-hot-keys-toast');
      await press(s, ESCAPE);
      await s.until(`${keyButton('flattenMarket')}.textContent === '—'`, 'capture ended');
      assert.notEqual(await s.run(`return ${modal};`), null, 'Escape while capturing leaves the dialog');
    });
  } finally {
    await s.end();
  }
});
