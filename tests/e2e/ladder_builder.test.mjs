// The ladder look designer as a trader reaches it: from the settings window of
// a narrow main window, which it widens while open and gives back on Done; a
// click on the preview picks a column, a control writes its setting at once, the
// layout goes out as a code and comes back by pasting it, and a drag on the
// preview moves a column.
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

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const logicalWidth = `${invokeJs}
  const inner = await invoke('plugin:window|inner_size', { label: 'main' });
  const scale = await invoke('plugin:window|scale_factor', { label: 'main' });
  return Math.round(inner.width / scale);`;
const stored = (path) =>
  `return ${JSON.stringify(path.split('.'))}.reduce((o, k) => o?.[k], JSON.parse(localStorage.getItem('settings') ?? '{}')) ?? null;`;

/** The middle of one shown column of the preview's rows, in viewport pixels. */
async function columnPoint(s, key) {
  return s.run(`const c = ${q('preview-rows')}; const r = c.getBoundingClientRect();
    const keys = c.dataset.columns.split(','); const i = keys.indexOf(${JSON.stringify(key)});
    return { x: Math.round(r.left + (r.width * (i + 0.5)) / keys.length), y: Math.round(r.top + r.height / 2) };`);
}

/** A real pointer press, moves and release through the driver. */
async function pointer(s, points) {
  const [first, ...rest] = points;
  const moves = rest.flatMap((p) => [
    { type: 'pointerMove', origin: 'viewport', x: p.x, y: p.y, duration: 60 },
    { type: 'pause', duration: 60 },
  ]);
  await s.cmd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', x: first.x, y: first.y, duration: 0 },
          { type: 'pointerDown', button: 0 },
          ...moves,
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await s.cmd('DELETE', '/actions');
}

async function press(s, key, times = 1) {
  const keys = Array.from({ length: times }, () => [
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
  ]).flat();
  await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
  await s.cmd('DELETE', '/actions');
}
const ARROW_RIGHT = '\uE014';
const ESCAPE = '\uE00C';
const CONTROL = '\uE009';

/** A key held with a modifier, as a trader types Ctrl+V. */
async function chord(s, modifier, key) {
  const actions = [
    { type: 'keyDown', value: modifier },
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
    { type: 'keyUp', value: modifier },
  ];
  await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await s.cmd('DELETE', '/actions');
}

/** Clicks the enabled button with exactly this text. */
async function clickButton(s, text) {
  await s.until(`[...document.querySelectorAll('button')].some((b) => b.textContent === ${JSON.stringify(text)} && !b.disabled)`, `the ${text} button`);
  await s.run(`[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(text)} && !b.disabled).click();`);
}

test('the ladder designer from the settings window, its preview and its controls', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'ladder-builder', async () => {
      await s.until(`document.querySelector('[data-testid=sign-in-page], [data-testid=main-header]') !== null`, 'the first page', 30000);
      await s.run(`${invokeJs} await invoke('plugin:window|set_size', { label: 'main', value: { width: 600, height: 760 } });`);
      await eventually(async () => ((await s.run(logicalWidth)) === 600 ? true : undefined), 'the main window 600 wide');

      await s.run(`window.dispatchEvent(new Event('open-settings-modal'));`);
      await s.until(`${q('open-ladder-builder')} !== null`, 'the settings window');
      await s.run(`${q('open-ladder-builder')}.click();`);
      await s.until(`${q('ladder-builder')} !== null && location.hash === '#/ladder-builder'`, 'the designer', 20000);
      assert.equal(await s.run(`return ${q('settings-modal')};`), null, 'the settings window closed itself');
      await eventually(async () => ((await s.run(logicalWidth)) === 680 ? true : undefined), 'the window widened to 680');

      await s.until(`${q('preview-rows')}?.dataset.rows > 0`, 'the preview rows');
      await clickButton(s, 'Show 4 more');
      await s.until(`document.querySelectorAll('.lb-look-card canvas').length === 6`, 'all six look cards');
      await s.run(`document.querySelector('.lb-look-cards').scrollIntoView({ block: 'start' });`);
      await s.screenshot('ladder-builder-looks');
      await pointer(s, [await columnPoint(s, 'lay')]);
      await s.until(`${q('preview-outline')}?.dataset.region === 'lay'`, 'the Lay column selected');
      const paneText = await s.run(`return ${q('builder-pane')}.textContent;`);
      for (const row of ['Shade cells by depth', 'Highlight 3 best', 'Flash on trade', 'Share of the width'])
        assert.ok(paneText.includes(row), `the Lay rows include ${row}`);
      await s.run(`document.querySelector('.lb-colour-chip').click();`);
      await s.until(`${q('colour-picker')} !== null`, 'a colour picker');
      await s.run(`${q('colour-picker')}.scrollIntoView({ block: 'center' });`);
      const knob = await s.run(`const c = document.querySelector('.lb-colour-chip').parentElement.querySelector('input').value;
        return { c, border: getComputedStyle(document.querySelector('.react-colorful__saturation-pointer')).borderTopColor };`);
      assert.deepEqual(knob, { c: '#FACC15', border: 'rgb(0, 0, 0)' }, 'a dark knob on the light flash colour');
      await s.screenshot('ladder-builder-colours');

      await s.run(`[...document.querySelectorAll('.lb-menu-head')].find((b) => b.textContent === 'Size & fit').click();`);
      await s.until(`document.querySelector('input[aria-label="Row height"]') !== null`, 'the Row height slider');
      await s.run(`document.querySelector('input[aria-label="Row height"]').focus();`);
      await press(s, ARROW_RIGHT, 2);
      await eventually(async () => ((await s.run(stored('marketGlobal.ladderRowHeight'))) === 24 ? true : undefined), 'row height 24 stored');
      await s.until(`${q('changed-badge')}?.title === '1 ladder setting differs from the shipped default'`, 'the changed badge');
      await s.run(`document.querySelector('.lb-type').scrollIntoView({ block: 'start' });`);
      await s.screenshot('ladder-builder-size-menu');

      // The layout leaves as a code, the ladder goes back to shipped, and the code brings it back.
      await clickButton(s, 'Export');
      await s.until(`${q('ladder-code')}?.value === 'ZV1-eyJyaCI6MjR9.fyw7'`, 'the code of a row height of 24');
      await clickButton(s, 'Copy the code');
      await s.until(`['Copied. Paste it to anyone on Zentavrill.', 'Press Ctrl+C to copy — the text is selected.'].includes(${q('sheet-status')}?.textContent)`, 'the copy answered');
      if ((await s.run(`return ${q('sheet-status')}.textContent;`)).startsWith('Press Ctrl+C')) {
        console.log('the web view refused the clipboard; the code was copied with Ctrl+C');
        await chord(s, CONTROL, 'c');
      } else {
        assert.ok(await s.run(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Copied');`), 'Copy shows Copied');
      }
      await s.screenshot('ladder-builder-export-sheet');
      await press(s, ESCAPE);
      await s.until(`${q('export-sheet')} === null`, 'the export sheet closed by Escape');

      await clickButton(s, 'Reset');
      await s.until(`${q('reset-sheet')}?.textContent.includes('1 setting changes.')`, 'the reset summary');
      await clickButton(s, 'Reset the ladder');
      await eventually(async () => ((await s.run(stored('marketGlobal.ladderRowHeight'))) === 20 ? true : undefined), 'row height back to 20');
      await s.until(`${q('changed-badge')} === null`, 'nothing changed any more');

      await clickButton(s, 'Import');
      await s.until(`document.activeElement === ${q('import-box')}`, 'the import box focused');
      await chord(s, CONTROL, 'v');
      await s.until(`${q('sheet-status')}?.textContent === 'Valid code — 1 setting will change.'`, 'the pasted code read');
      await s.screenshot('ladder-builder-import-sheet');
      await clickButton(s, 'Apply');
      await s.until(`${q('import-sheet')} === null`, 'the import sheet closed');
      await eventually(async () => ((await s.run(stored('marketGlobal.ladderRowHeight'))) === 24 ? true : undefined), 'row height 24 from the code');

      await pointer(s, [await columnPoint(s, 'lay'), await columnPoint(s, 'center'), await columnPoint(s, 'back')]);
      await eventually(async () => {
        const active = await s.run(stored('ladderColumns.active'));
        return JSON.stringify(active) === JSON.stringify(['history', 'pnl', 'center', 'buy', 'sell']) ? active : undefined;
      }, 'the moved order stored');
      await s.until(`${q('preview-outline')}?.dataset.region === 'lay'`, 'the moved column selected');
      await s.screenshot('ladder-builder-board');

      await s.run(`document.querySelector('button[title="Save and go back"]').click();`);
      await s.until(`${q('ladder-builder')} === null`, 'the designer left');
      await eventually(async () => ((await s.run(logicalWidth)) === 600 ? true : undefined), 'the window back to 600');
      assert.equal(await s.run(`return location.hash.replace(/^#/, '') || '/';`), '/');
    });
  } finally {
    await s.end();
  }
});
