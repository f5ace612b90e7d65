import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let env;
let opened; // where the fake URI handler writes the addresses it was given

before(async () => {
  env = await Environment.start();
  // A desktop handler for http(s) links that only records the address. The
  // app reads the desktop's defaults from the same XDG folders as the driver.
  opened = join(env.dataHome, 'opened.txt');
  const apps = join(env.dataHome, 'applications');
  mkdirSync(apps, { recursive: true });
  const recorder = join(env.dataHome, 'record-uri.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(recorder, 0o755);
  writeFileSync(
    join(apps, 'zr-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(env.cacheHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=zr-recorder.desktop\nx-scheme-handler/https=zr-recorder.desktop\n',
  );
});
after(async () => {
  await env?.stop();
});

const openedLines = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

async function waitUntil(fn, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await fn()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

test('the main window opens a market window by label; a stats window may not', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'plugins-market-window', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const label = '0x77__dot__2:::marketView';
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketView', width: 700, height: 500 });`);
      const again = await s.run(`${invokeJs}
        return invoke('plugin:window|create', { label: '${label}', url: 'index.html' }).then(() => 'created', (e) => e);`);
      assert.match(again, /already exists/);
      const main = await s.cmd('GET', '/window');
      const handles = await s.cmd('GET', '/window/handles');
      assert.equal(handles.length, 2);
      // Moved aside through the window plugin, so the picture shows both.
      await s.run(`${invokeJs} await invoke('plugin:window|set_position', { label: '${label}', value: { x: 850, y: 420 } });`);
      const size = await s.run(`${invokeJs} return invoke('plugin:window|inner_size', { label: '${label}' });`);
      assert.deepEqual(size, { width: 700, height: 500 });
      await sleep(500);
      await s.screenshot('plugins-two-windows');

      // The market window sees its own label and may listen; a stats window
      // may create nothing.
      await s.cmd('POST', '/window', { handle: handles.find((h) => h !== main) });
      await s.until(`document.readyState === 'complete'`, 'the market page');
      assert.equal(await s.run(`return window.__ZR_WINDOW__.label;`), label);
      assert.equal(typeof (await s.run(`${invokeJs} return invoke('plugin:event|listen', { event: 'e2e' });`)), 'number');
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: 'radar-1', url: 'index.html' });`);
      await s.cmd('POST', '/window', { handle: main });
      const third = (await s.cmd('GET', '/window/handles')).find((h) => !handles.includes(h));
      await s.cmd('POST', '/window', { handle: third });
      await s.until(`document.readyState === 'complete'`, 'the stats page');
      const refused = await s.run(`${invokeJs}
        return invoke('plugin:window|create', { label: 'x:::marketView', url: 'index.html' }).then(() => 'created', (e) => e);`);
      assert.equal(refused, 'window.create not allowed on window label "radar-1"');
      const listen = await s.run(`${invokeJs} return invoke('plugin:event|listen', { event: 'e2e' }).then(() => 'ok', (e) => e);`);
      assert.equal(listen, 'event.listen not allowed on window label "radar-1"');
      assert.equal((await s.cmd('GET', '/window/handles')).length, 3);
    });
  } finally {
    await s.end();
  }
});

test('a stats window on its own page reads its size, moves and closes itself, and gets nothing more', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'plugins-stats-window', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const main = await s.cmd('GET', '/window');
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: 'radar-1', url: 'radar.html', width: 520, height: 360 });`);
      const stats = (await s.cmd('GET', '/window/handles')).find((h) => h !== main);
      await s.cmd('POST', '/window', { handle: stats });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === 'radar-1'`, 'the stats window');
      assert.match(await s.run(`return location.href;`), /\/radar\.html/);

      // Its own geometry, and moving itself (no label: the calling window).
      assert.deepEqual(await s.run(`${invokeJs} return invoke('plugin:window|inner_size');`), { width: 520, height: 360 });
      await s.run(`${invokeJs} await invoke('plugin:window|set_position', { value: { x: 900, y: 500 } });`);
      await waitUntil(async () => {
        const at = await s.run(`${invokeJs} return invoke('plugin:window|outer_position');`);
        return at.x === 900 && at.y === 500;
      }, 'the stats window at its new place');
      assert.equal(typeof (await s.run(`${invokeJs} return invoke('plugin:os|platform');`)), 'string');
      await sleep(500);
      await s.screenshot('plugins-stats-window-moved');

      // Still refused: events, the HTTP plugin, files.
      const refused = await s.run(`${invokeJs}
        const out = [];
        out.push(await invoke('plugin:event|listen', { event: 'e2e' }).then(() => 'ok', (e) => e));
        out.push(await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'https://example.com/' } }).then(() => 'ok', (e) => e));
        out.push(await invoke('plugin:fs|read_text_file', { path: 'holder-labels.json', baseDir: 'AppLocalData' }).then(() => 'ok', (e) => e));
        return out;`);
      assert.deepEqual(refused, [
        'event.listen not allowed on window label "radar-1"',
        'http.fetch not allowed on window label "radar-1"',
        'fs.read_text_file not allowed on window label "radar-1"',
      ]);

      // Closing itself: the page may be gone before the driver hears back.
      await s.run(`${invokeJs} invoke('plugin:window|close');`).catch(() => {});
      await s.cmd('POST', '/window', { handle: main });
      await waitUntil(async () => (await s.cmd('GET', '/window/handles')).length === 1, 'the stats window to close');
    });
  } finally {
    await s.end();
  }
});

test('a _blank https link goes to shell open and the window stays on its page', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'plugins-blank-link', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const before = await s.run(`return location.href;`);
      await s.run(`
        window.__zrStillHere = true;
        const a = document.createElement('a');
        a.id = 'zr-e2e-link';
        a.href = 'https://example.com/zr-e2e-blank';
        a.target = '_blank';
        a.textContent = 'outside link';
        a.style.cssText = 'position:fixed;top:10px;left:10px;z-index:99999;font-size:24px;background:#fff';
        document.body.appendChild(a);`);
      const link = await s.cmd('POST', '/element', { using: 'css selector', value: '#zr-e2e-link' });
      await s.cmd('POST', `/element/${Object.values(link)[0]}/click`, {});
      await waitUntil(() => openedLines().includes('https://example.com/zr-e2e-blank'), 'the recorded link');

      // A plain link off the origin does not replace the page: the
      // navigation policy hands it to shell open as well.
      await s.run(`
        const a = document.getElementById('zr-e2e-link');
        a.removeAttribute('target');
        a.href = 'https://example.com/zr-e2e-plain';`);
      await s.cmd('POST', `/element/${Object.values(link)[0]}/click`, {});
      await waitUntil(() => openedLines().includes('https://example.com/zr-e2e-plain'), 'the recorded plain link');
      // Addresses outside the pattern are refused, and nothing is launched.
      const refused = await s.run(`${invokeJs}
        const out = [];
        for (const path of ['file:///etc/passwd', 'javascript:alert(1)', 'word'])
          out.push(await invoke('plugin:shell|open', { path }).then(() => 'opened', (e) => e));
        return out;`);
      for (const r of refused) assert.match(r, /address not allowed/);

      await sleep(300);
      assert.equal((await s.cmd('GET', '/window/handles')).length, 1);
      assert.equal(await s.run(`return location.href;`), before);
      assert.equal(await s.run(`return window.__zrStillHere === true;`), true);
      assert.deepEqual(openedLines(), ['https://example.com/zr-e2e-blank', 'https://example.com/zr-e2e-plain']);
    });
  } finally {
    await s.end();
  }
});

// Files are for insight windows only (their labels file); insight_window.test.mjs writes it from one.
test('the main window gets no file system', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'plugins-fs', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const refused = await s.run(`${invokeJs}
        return invoke('plugin:fs|write_text_file', { path: 'holder-labels.json', baseDir: 'AppLocalData', data: '{}' }).then(() => 'written', (e) => e);`);
      assert.equal(refused, 'fs.write_text_file not allowed on window label "main"');
      const onDisk = join(env.dataHome, 'com.zentavrill.ridivedaza', 'holder-labels.json');
      assert.equal(existsSync(onDisk), false);
    });
  } finally {
    await s.end();
  }
});

test('process exit ends the app with the code given', async () => {
  const { session: s, status } = await env.sessionRecordingExit('process-exit');
  try {
    await s.until(`document.readyState === 'complete'`, 'the main page');
    // The app may be gone before the driver hears back from the page.
    await s.run(`${invokeJs} invoke('plugin:process|exit', { code: 0 });`).catch(() => {});
    await waitUntil(() => existsSync(status) && readFileSync(status, 'utf8').trim() !== '', 'the app to exit');
    assert.equal(readFileSync(status, 'utf8').trim(), '0');
  } finally {
    await s.end();
  }
});
