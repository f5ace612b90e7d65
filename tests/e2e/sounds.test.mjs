// The sounds tab in the real app against the exchange simulator: a sound the
// test makes is added through an event's picker, shows in the list and in a
// second window's picker without a reload, plays through its `zvsound`
// address and is heard on a private sound server, a file over the size limit
// is refused with its toast, and removing the sound puts the event back on its
// default.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, artifacts, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const scenario = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));

let sim;
let env;
let pulse;

/**
 * A private sound server with one null sink, so that the web view has an
 * output to play to under Xvfb: with none, GStreamer finds no sink and the
 * page's audio context never leaves "suspended".
 */
async function startPulse() {
  const dir = mkdtempSync(join(tmpdir(), 'zr-e2e-pulse-'));
  mkdirSync(artifacts, { recursive: true });
  const socket = join(dir, 'native');
  const env = {
    ...process.env,
    HOME: dir,
    XDG_RUNTIME_DIR: dir,
    XDG_CONFIG_HOME: dir,
  };
  delete env.DISPLAY;
  const child = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--log-target=stderr',
      '--load=module-null-sink sink_name=zr_null',
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ],
    {
      env,
      stdio: ['ignore', 'ignore', openSync(join(artifacts, 'sounds-pulse.log'), 'w')],
    },
  );
  const pactl = (...args) =>
    execFileSync('pactl', args, {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...env, PULSE_SERVER: `unix:${socket}` },
    });
  await eventually(() => {
    try {
      return pactl('list', 'short', 'sinks').includes('zr_null') || undefined;
    } catch {
      return undefined;
    }
  }, 'the sound server');
  return {
    server: `unix:${socket}`,
    /** The streams playing into the null sink now. */
    playing: () => pactl('list', 'short', 'sink-inputs').trim(),
    /** The programs connected to the server now, for a failure's message. */
    clients: () => pactl('list', 'short', 'clients').trim().replace(/\s+/g, ' '),
    stop() {
      child.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

before(async () => {
  if (missing) return;
  pulse = await startPulse();
  sim = await startSimulator(scenario, { ports: 'fixed' });
  env = await Environment.start({
    binary: simApp,
    extraEnv: { ZV_SIM_RUN_DIR: sim.runDir, PULSE_SERVER: pulse.server },
  });
});
after(async () => {
  await env?.stop();
  sim?.stop();
  pulse?.stop();
});

const OTHER = 'sounds-e2e:::marketView';
const modal = `document.querySelector('[data-testid=settings-modal]')`;
const row = (event) => `document.querySelector('[data-sound-event="${event}"]')`;
const picker = (event) => `${row(event)}.querySelector('[data-select]')`;
const listbox = `document.querySelector('[role=listbox]')`;
const toastWith = (text) =>
  `[...document.querySelectorAll('.Toastify__toast')].some((t) => t.textContent.includes(${JSON.stringify(text)}))`;

// Half a second of 8 kHz mono 16-bit sound as a WAV file, or `bytes` of
// silence past its header for a file over the size limit.
const chooseJs = (name, frames) => `
  const buf = new ArrayBuffer(44 + ${frames} * 2);
  const v = new DataView(buf);
  const put = (o, s) => [...s].forEach((c, i) => v.setUint8(o + i, c.charCodeAt(0)));
  put(0, 'RIFF'); v.setUint32(4, 36 + ${frames} * 2, true); put(8, 'WAVE');
  put(12, 'fmt '); v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
  v.setUint32(24, 8000, true); v.setUint32(28, 16000, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true);
  put(36, 'data'); v.setUint32(40, ${frames} * 2, true);
  for (let i = 0; i < Math.min(${frames}, 4000); i++) v.setInt16(44 + i * 2, i < 800 ? Math.round(8000 * Math.sin(i / 4)) : 0, true);
  const input = ${row('onBetMatched')}.querySelector('input[type=file]');
  const transfer = new DataTransfer();
  transfer.items.add(new File([buf], ${JSON.stringify(name)}, { type: 'audio/wav' }));
  input.files = transfer.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));`;

/** A click the page takes as the trader's own, through the driver. */
async function userClick(s, css) {
  const element = await s.cmd('POST', '/element', { using: 'css selector', value: css });
  await s.cmd('POST', `/element/${Object.values(element)[0]}/click`, {});
}

/** Polls a page expression until it reads "running" or `ms` pass; returns the last reading. */
async function waitForState(s, expression, ms) {
  const started = Date.now();
  let state = null;
  while (Date.now() - started < ms) {
    state = await s.run(`return ${expression};`);
    if (state === 'running') break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return state;
}

// A context of the test's own, playing a tone: whether this web view can play anywhere.
const PROBE_CONTEXT = `(() => {
  if (!window.__zrProbe) {
    const c = new AudioContext();
    const o = c.createOscillator();
    o.connect(c.destination);
    o.start();
    c.resume().catch(() => {});
    window.__zrProbe = c;
  }
  return window.__zrProbe.state;
})()`;

async function openSoundsTab(s) {
  await s.run(`window.dispatchEvent(new Event('open-settings-modal'));`);
  await s.until(`${modal} !== null`, 'the settings window');
  await s.run(`document.querySelector('[data-tab-id="sounds"]').click();`);
  await s.until(`${modal}.dataset.tab === 'sounds' && ${row('onBetMatched')} !== null`, 'the sounds tab');
}

async function pickerOptions(s, event) {
  await s.run(`${picker(event)}.click();`);
  await s.until(`${listbox} !== null`, 'the picker list');
  const options = await s.run(`return [...${listbox}.querySelectorAll('[role=option]')].map((o) => o.textContent);`);
  await s.run(`${picker(event)}.click();`);
  return options;
}

test('a custom sound added, listed everywhere, played and removed', { skip: missing ?? false }, async (t) => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'sounds', async () => {
      await s.until(
        `document.querySelector('[data-testid=sign-in-page], [data-testid=main-header]') !== null`,
        'the first page',
        30000,
      );
      const main = await s.cmd('GET', '/window');

      await s.run(
        `${invokeJs} await invoke('plugin:window|create', { label: '${OTHER}', url: 'index.html#/marketView' });`,
      );
      const other = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main),
        'the second window',
      );
      await s.cmd('POST', '/window', { handle: other });
      await s.until(
        `document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0`,
        'the second page',
        20000,
      );
      await openSoundsTab(s);
      assert.ok(!(await pickerOptions(s, 'onBetMatched')).includes('Tone'));
      // Kept small so that the pictures show the main window.
      await s.run(
        `${invokeJs} await invoke('plugin:window|set_size', { label: '${OTHER}', value: { width: 240, height: 120 } });`,
      );

      await s.cmd('POST', '/window', { handle: main });
      await openSoundsTab(s);
      await s.screenshot('sounds-tab');

      await s.run(chooseJs('Tone.wav', 4000));
      await s.until(
        `${picker('onBetMatched')}.textContent.includes('Tone')`,
        'the new sound chosen for the event',
        20000,
      );
      await s.until(
        `document.querySelector('[data-testid=custom-sounds]').textContent.includes('Tone') && document.querySelector('[data-testid=custom-sounds]').textContent.includes('Used by 1 event')`,
        'the sound listed with its use',
      );
      await s.screenshot('sounds-added');

      // The play button starts a player on the sound's own address.
      // Through the driver, as the trader's own click: the web view starts audio on a user gesture.
      await userClick(s, '[data-sound-event="onBetMatched"] button[aria-label="Play sound"]');
      const loaded = await eventually(async () => {
        const players = await s.run(
          `return (window.Howler?._howls ?? []).map((h) => ({ src: String(h._src), state: h.state() }));`,
        );
        return players.find(
          (p) => p.src.startsWith('zvsound://localhost/') && p.src.endsWith('.wav') && p.state === 'loaded',
        );
      }, 'a loaded player for the sound');
      assert.match(loaded.src, /^zvsound:\/\/localhost\/[0-9a-f]{16}\.wav$/);
      assert.equal(await s.run(`return ${toastWith('Sound not found')};`), false);
      // And it is heard: the page's audio context runs and its stream reaches the sound server.
      // That needs a web view that can play at all on this machine, which a fresh context of
      // the page's own tells apart from a fault of the app's player.
      let state = await waitForState(s, `window.Howler?.ctx?.state ?? null`, 10000);
      if (state !== 'running') {
        const probe = await waitForState(s, PROBE_CONTEXT, 5000);
        const page = await s.run(`return document.visibilityState + ' ' + document.hasFocus();`);
        if (probe !== 'running') {
          t.diagnostic(
            `the web view plays no audio on this machine (a fresh audio context stays "${probe}"; page ${page}; the sound server's clients: ${pulse.clients() || 'none'}), so whether the sound is heard is not checked here`,
          );
          state = 'no output';
        }
      }
      if (state !== 'no output') {
        assert.equal(
          state,
          'running',
          `the page's audio context did not run within 10 s (state: ${state}), though a fresh one does`,
        );
        await eventually(() => pulse.playing() || undefined, 'a stream from the app on the sound server');
      }

      await s.run(chooseJs('Huge.wav', 300 * 1024));
      await s.until(toastWith('File over 512 KB'), 'the size refusal');

      await s.cmd('POST', '/window', { handle: other });
      await eventually(
        async () => ((await pickerOptions(s, 'onBetMatched')).includes('Tone') ? true : undefined),
        'the sound in the other window',
      );

      await s.cmd('POST', '/window', { handle: main });
      await s.run(`document.querySelector('[data-testid=custom-sounds] button[title^="Remove"]').click();`);
      await s.until(toastWith('Removed “Tone” — 1 event reset'), 'the removal toast');
      await s.until(`${picker('onBetMatched')}.textContent.includes('Default')`, 'the event back on its default');
      await s.run(`${row('onBetMatched')}.scrollIntoView();`);
      await s.screenshot('sounds-removed');
    });
  } finally {
    await s.end();
  }
});
