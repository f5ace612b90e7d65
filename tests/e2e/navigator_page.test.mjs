// A new trader signs in and uses the navigator page: the header bar, the
// pills and the demo board; the tree down to a market window; the tree fed
// by the gamma feeds while the gateway's board is warming and by the board
// again once it is back; a search shown as a tree; a card's markets dialog
// with a pinned group that survives a reload; and a reload that asks for the
// sign-in again.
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
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-navigator-page-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const signIn = (s) => signInWithKey(s, proxyKey, `${q('navigator')} !== null`, 'the navigator on the home page');
const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
const treeRow = (kind, text) =>
  `[...document.querySelectorAll('[data-tree-node=${kind}]')].find((n) => n.textContent.includes(${JSON.stringify(text)}))`;
const buttonNamed = (name) =>
  `[...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === ${JSON.stringify(name)} || b.title === ${JSON.stringify(name)})`;
const rowOf = (name) =>
  `[...document.querySelectorAll('[data-testid=match-row]')].find((row) => row.textContent.includes('${name}'))`;
const groupsOfDialog = `[...document.querySelectorAll('[data-testid=event-markets-dialog] [data-testid=market-group]')].map((g) => g.dataset.group)`;
const TOTALS = 'Totals / Over-Under';

// The main window in front of the market window the tree opened, so the screenshots show it.
const toFront = (s) => s.run(`${invokeJs} await invoke('plugin:window|set_focus', { label: 'main' });`);

async function reload(s) {
  const main = await s.cmd('GET', '/window');
  await s.cmd('POST', '/window', { handle: main });
  await s.cmd('POST', '/refresh', {});
}

test('the navigator page, tried as a new trader would', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'navigator-page', async () => {
      // Start: the sign-in screen; signed in: the header bar, the pills and the demo board.
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in screen', 30000);
      await signIn(s);
      await s.until(`${q('main-header')} !== null && ${q('sport-pills')} !== null`, 'the header bar and the pills');
      await s.until(`${rowOf('Harrowgate')} != null`, 'the demo fixture on the board', 30000);
      await s.screenshot('navigator-page-board');

      // The category menu opens under its button, inside the window, and Escape closes it.
      await s.run(`document.querySelector('[data-testid=category-picker] > button').click();`);
      await s.until(`document.querySelector('[data-testid=category-picker] [role=menu]') != null`, 'the category menu');
      const place = await s.run(`
        const button = document.querySelector('[data-testid=category-picker] > button').getBoundingClientRect();
        const menu = document.querySelector('[data-testid=category-picker] [role=menu]').getBoundingClientRect();
        return { below: menu.top >= button.bottom && menu.top - button.bottom < 12, inside: menu.left >= 0 && menu.right <= window.innerWidth };`);
      assert.deepEqual(place, { below: true, inside: true });
      await s.screenshot('navigator-page-menu');
      await s.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));`);
      await s.until(`document.querySelector('[data-testid=category-picker] [role=menu]') == null`, 'the category menu to close');

      // A card opens its dialog with Moneyline first; a group is pinned.
      await s.run(`${rowOf('Harrowgate')}.click();`);
      await s.until(`${q('event-markets-dialog')} != null`, 'the event markets dialog');
      await s.until(`${groupsOfDialog}.includes('${TOTALS}')`, 'the totals group in the dialog', 20000);
      let groups = await s.run(`return ${groupsOfDialog};`);
      assert.equal(groups[0], 'Moneyline / Match Odds', JSON.stringify(groups));
      await s.run(`document.querySelector('[data-testid=event-markets-dialog] [data-group="${TOTALS}"] button[title="Pin to top"]').click();`);
      await s.until(
        `document.querySelector('[data-testid=event-markets-dialog] [data-group="${TOTALS}"] button[title="Unpin from top"]') != null`,
        'the pinned group',
      );
      await s.screenshot('navigator-page-dialog');
      await s.run(`document.querySelector('[data-testid=event-markets-dialog] button[title=Close]').click();`);
      await s.until(`${q('event-markets-dialog')} == null`, 'the dialog to close');

      // Tree: Soccer, its league, the fixture, the open match-odds group, a row.
      await s.run(`${buttonNamed('Tree view')}.click();`);
      await s.until(`${treeRow('sport', 'Soccer')} != null`, 'the soccer node', 30000);
      await s.run(`${treeRow('sport', 'Soccer')}.click();`);
      await s.until(`${treeRow('leaf', 'Northern Premier')} != null`, 'the league leaf');
      await s.run(`${treeRow('leaf', 'Northern Premier')}.click();`);
      await s.until(`${treeRow('match', 'Harrowgate')} != null`, 'the fixture node');
      await s.run(`${treeRow('match', 'Harrowgate')}.click();`);
      await s.until(
        `document.querySelector('[data-tree-group="Moneyline / Match Odds"] [data-tree-node=market]') != null`,
        'the open match-odds group',
        20000,
      );
      await s.screenshot('navigator-page-tree');
      const before = await labels(s);
      await s.run(`document.querySelector('[data-tree-group="Moneyline / Match Odds"] [data-tree-node=market]').click();`);
      await eventually(
        async () => (await labels(s)).find((l) => l.endsWith(':::marketView') && !before.includes(l)),
        'the market window of the row',
        20000,
      );

      // A search in the tree view shows its results as a tree.
      const main = await s.cmd('GET', '/window');
      await s.cmd('POST', '/window', { handle: main });
      await toFront(s);
      await s.run(`
        const field = ${q('navigator-search')};
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        setter.call(field, 'Harrow');
        field.dispatchEvent(new Event('input', { bubbles: true }));`);
      await s.until(`${q('navigator')}.dataset.treeSource === undefined && ${treeRow('sport', 'Soccer')} != null`, 'the search results as a tree', 20000);
      await s.screenshot('navigator-page-search');
      await s.run(`${buttonNamed('Clear search')}.click();`);

      // A warming board: after a reload the sign-in screen again, then the gamma feeds fill the tree.
      const knob = await sim.control('POST', '/knobs', {
        path: '/navigator/board',
        service: 'gateway',
        action: 'status',
        status: 503,
        code: 'board_warming',
      });
      await reload(s);
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in screen after a reload', 30000);
      await s.screenshot('navigator-page-reload');
      await signIn(s);
      await toFront(s);
      await s.until(`${q('navigator')}?.dataset.treeSource === 'gamma'`, 'the tree on the gamma feeds', 20000);
      await s.until(`${treeRow('sport', 'Soccer')} != null`, 'the gamma events in the tree', 30000);
      await s.run(`${treeRow('sport', 'Soccer')}.click();`);
      await s.until(`${treeRow('leaf', 'Northern Premier')} != null`, 'the league of the gamma events');
      await s.screenshot('navigator-page-gamma');

      // The board back: the tree follows it and says as of when.
      await sim.control('DELETE', `/knobs/${knob.id}`);
      await s.until(`${q('navigator')}?.dataset.treeSource === 'board'`, 'the tree back on the board', 45000);
      await s.until(`${q('navigator-tree-note')}?.textContent.startsWith('List as of ')`, 'the board\'s as-of note', 10000);
      await s.screenshot('navigator-page-board-back');

      // The pinned group survived the reload.
      await s.run(`${buttonNamed('Grid view')}.click();`);
      await s.until(`${rowOf('Harrowgate')} != null`, 'the fixture row', 30000);
      await s.run(`${rowOf('Harrowgate')}.click();`);
      await s.until(`${groupsOfDialog}.includes('${TOTALS}')`, 'the dialog again', 20000);
      groups = await s.run(`return ${groupsOfDialog};`);
      assert.equal(groups[0], 'Moneyline / Match Odds', JSON.stringify(groups));
      const pinned = await s.run(
        `return document.querySelector('[data-testid=event-markets-dialog] [data-group="${TOTALS}"] button[title="Unpin from top"]') != null;`,
      );
      assert.ok(pinned, JSON.stringify(groups));
    });
  } finally {
    await s.end();
  }
});
