// A new trader signs in: the main window reads the mapping of events to the
// sports-widget service's matches once. The football fixture's market window
// offers "Match stats", the outright's does not. Clicking it opens the stats
// window beside the market window (alone, at the screen's left edge), the monitor's height less 48 px, with the
// momentum widget and the GENERAL, LIVE, H2H and PERFORMANCE tabs, each widget
// in a sandboxed frame whose stand-in loader finds no bridge and a working
// storage; the 5,000 px line-ups frame is held at 4,000. LIVE swaps the
// tab's frames and the title bar's close shuts the window.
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
import { matchOdds, openMarketFromNavigator, outrightOdds } from './open-market.mjs';
import { byTestId as q, invokeJs, signedInHome, signInWithKey } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const fixture = board.events.find((e) => e.id === '90001');
const outright = board.events.find((e) => e.id === '90020');
const mapping = board.radar_mappings.find((r) => r.ridivedazaEventId === fixture.id);
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
const scenario = { ...board, knobs: [] };

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-stats-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
const mappingReads = async () => (await sim.control('GET', '/stats')).live_requests;
const statsButton = `document.querySelector('button[title="Match stats"]')`;

// Switches the driver to the window with that label (opened after `known`).
async function switchTo(s, label, known) {
  const handle = await eventually(
    async () => (await s.cmd('GET', '/window/handles')).find((h) => !known.includes(h)),
    `the window ${label}`,
    30000,
  );
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, `the page of ${label}`, 30000);
  return handle;
}

// Opens a market's window from the navigator's board; returns its label and handle.
async function openMarket(s, main, market, knownLabels, knownHandles) {
  await s.cmd('POST', '/window', { handle: main });
  await openMarketFromNavigator(s, market);
  const label = await eventually(
    async () => (await labels(s)).find((l) => l.endsWith(':::marketView') && !knownLabels.includes(l)),
    'the market window',
    30000,
  );
  const handle = await switchTo(s, label, knownHandles);
  await s.until(`${q('market-info-bar')} != null`, 'the market window', 30000);
  return { label, handle };
}

// The frames' stand-in widgets as they read from inside: name, bridge and storage lines.
async function frameProbes(s) {
  const frames = await s.cmd('POST', '/elements', { using: 'css selector', value: 'iframe' });
  const out = [];
  for (const frame of frames) {
    await s.cmd('POST', '/frame', { id: frame });
    out.push(
      await s.run(`
        const end = Date.now() + 15000;
        while (Date.now() < end) {
          const widget = document.querySelector('[data-stub-widget]');
          const bridge = document.querySelector('[data-probe=bridge]')?.textContent;
          if (widget && bridge && bridge !== 'bridge: checking')
            return { widget: widget.dataset.stubWidget, bridge, storage: document.querySelector('[data-probe=storage]')?.textContent };
          await new Promise((r) => setTimeout(r, 100));
        }
        const loader = document.getElementById('sir-widget-loader');
        return { widget: null, mounted: document.getElementById('sr-root')?.dataset.mounted ?? null, loader: loader?.src ?? null, sir: typeof window.SIR, search: location.search };`),
    );
    await s.cmd('POST', '/frame/parent', {});
  }
  return out;
}

const frameHeights = (s) =>
  s.run(`return Object.fromEntries([...document.querySelectorAll('iframe')].map((f) => [f.dataset.widget, f.getBoundingClientRect().height]));`);

test('the stats window opens from a mapped market and shows its widgets in sealed frames', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'stats-window', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      await eventually(async () => (await mappingReads()) >= 1, 'the mapping read', 20000);
      assert.equal(await mappingReads(), 1);
      const main = await s.cmd('GET', '/window');

      // The outright has no mapping: its window offers no stats.
      const outrightWindow = await openMarket(s, main, outrightOdds(outright), [], [main]);
      await eventually(async () => (await mappingReads()) >= 2, "the outright window's mapping read", 20000);
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal(await s.run(`return ${statsButton} != null;`), false);

      const football = await openMarket(s, main, matchOdds(fixture), [outrightWindow.label], [main, outrightWindow.handle]);
      await s.until(`${statsButton} != null`, 'the Match stats action', 20000);
      await s.screenshot('stats-window-action');

      // The outright's window closes and the fixture's moves to the left edge,
      // so the stats window has room beside it.
      await s.cmd('POST', '/window', { handle: outrightWindow.handle });
      await s.run(`${invokeJs} invoke('plugin:window|close');`).catch(() => {});
      await s.cmd('POST', '/window', { handle: football.handle });
      await eventually(async () => !(await labels(s)).includes(outrightWindow.label), 'the outright window closed', 20000);
      await s.run(`${invokeJs} await invoke('plugin:window|set_position', { value: { x: 0, y: 0 } });`);
      const beside = await eventually(
        () =>
          s.run(`${invokeJs}
            const [pos, size, scale] = await Promise.all([invoke('plugin:window|outer_position'), invoke('plugin:window|outer_size'), invoke('plugin:window|scale_factor')]);
            return pos.x === 0 ? (pos.x + size.width) / scale : null;`),
        'the market window at the left edge',
        15000,
      );
      await s.run(`${statsButton}.click();`);

      const label = `radar-${mapping.srId}`;
      await eventually(async () => (await labels(s)).includes(label), 'the stats window', 30000);
      await switchTo(s, label, [main, football.handle]);
      await s.until(`document.querySelectorAll('iframe').length === 4`, 'the stats frames', 30000);
      assert.equal(await s.run(`return document.title;`), `Match ${mapping.srId} Details`);
      assert.deepEqual(await s.run(`return [...document.querySelectorAll('[role=tab]')].map((t) => t.textContent);`), ['GENERAL', 'LIVE', 'H2H', 'PERFORMANCE']);

      // 326 wide, the monitor's height less 48, beside the market window.
      const place = await eventually(async () => {
        const p = await s.run(`${invokeJs}
          const [pos, inner, monitor] = await Promise.all([invoke('plugin:window|outer_position'), invoke('plugin:window|inner_size'), invoke('plugin:window|current_monitor')]);
          const k = monitor.scaleFactor || 1;
          return { x: pos.x / k, width: inner.width / k, height: inner.height / k, monitorHeight: monitor.size.height / k };`);
        return p.height === p.monitorHeight - 48 ? p : null;
      }, 'the stats window at full height', 15000);
      assert.equal(place.width, 326);
      assert.equal(Math.round(place.x), Math.round(beside));

      const probes = await frameProbes(s);
      assert.deepEqual(
        probes.map((p) => p.widget),
        ['match.momentum', 'match.gamePulse', 'match.generalStatistics', 'match.lineUps'],
        JSON.stringify(probes),
      );
      for (const p of probes) assert.deepEqual([p.bridge, p.storage], ['bridge: none', 'storage: ok'], JSON.stringify(p));
      await eventually(async () => (await frameHeights(s))['match.lineUps'] === 4000, 'the line-ups frame at 4,000 px', 15000);
      assert.ok((await frameHeights(s))['match.momentum'] >= 120);
      await s.screenshot('stats-window-general');

      await s.run(`[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'LIVE').click();`);
      await s.until(`[...document.querySelectorAll('iframe')].map((f) => f.dataset.widget).join() === 'match.momentum,match.verticalTimeline'`, 'the LIVE tab', 15000);
      const live = await frameProbes(s);
      assert.deepEqual(live.map((p) => [p.widget, p.bridge]), [['match.momentum', 'bridge: none'], ['match.verticalTimeline', 'bridge: none']]);
      await s.screenshot('stats-window-live');

      await s.run(`document.querySelector('[data-testid=radar-title-bar] button[aria-label=Close]').click();`);
      await s.cmd('POST', '/window', { handle: main });
      await eventually(async () => !(await labels(s)).includes(label), 'the stats window closed', 20000);
    });
  } finally {
    await s.end();
  }
});
