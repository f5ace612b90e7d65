import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

test('main window: size, signer answer, unknown commands and sub-frames', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'main-window', async () => {
      await s.until(`document.querySelector('[data-testid=sign-in-page]') !== null`, 'the sign-in page');
      assert.equal(await s.run(`${invokeJs} return invoke('signer_is_loaded');`), false);
      assert.deepEqual(await s.cmd('GET', '/window/handles').then((h) => h.length), 1);
      const rect = await s.cmd('GET', '/window/rect');
      assert.deepEqual([rect.width, rect.height], [1200, 800]);
      await s.screenshot('main-window');

      // Not shrinkable below its minimum.
      const shrunk = await s.cmd('POST', '/window/rect', { width: 200, height: 200 });
      assert.ok(shrunk.width >= 380 && shrunk.height >= 650, `shrunk to ${shrunk.width}x${shrunk.height}`);

      const unknown = await s.run(`${invokeJs} return invoke('nope').then(() => 'resolved', (e) => e);`);
      assert.equal(unknown, 'Command nope not found');
      const noCmd = await s.run(`${invokeJs}
        return new Promise((resolve) => {
          document.addEventListener('zr-answer', (e) => {
            const answer = JSON.parse(e.detail);
            if (answer.id === 7) resolve(answer);
          });
          document.dispatchEvent(new CustomEvent('zr-invoke', { detail: JSON.stringify({ id: 7, args: {} }) }));
        });`);
      assert.equal(noCmd.id, 7);
      assert.match(noCmd.err, /missing text `cmd`/);

      // A frame of another origin has no way to the handler: it sees no
      // message handler, cannot reach the top document, and nothing answers.
      // The page's policy refuses inline scripts in the frame, so the probe
      // runs there through the driver.
      await s.run(`
        const f = document.createElement('iframe');
        f.setAttribute('sandbox', 'allow-scripts');
        f.srcdoc = '<p>frame</p>';
        document.body.appendChild(f);
        await new Promise((resolve) => f.addEventListener('load', resolve, { once: true }));`);
      const iframe = await s.cmd('POST', '/element', { using: 'css selector', value: 'iframe' });
      await s.cmd('POST', '/frame', { id: iframe });
      const frame = await s.run(`
        let parentDoc = false;
        try { parentDoc = !!parent.document.body; } catch (e) {}
        const handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zr);
        let answered = false;
        document.addEventListener('zr-answer', () => { answered = true; });
        document.dispatchEvent(new CustomEvent('zr-invoke', { detail: JSON.stringify({ id: 1, cmd: 'signer_is_loaded', args: {} }) }));
        await new Promise((resolve) => setTimeout(resolve, 500));
        return { parentDoc, handler, answered };`);
      await s.cmd('POST', '/frame/parent', {});
      assert.deepEqual(frame, { parentDoc: false, handler: false, answered: false });
    });
  } finally {
    await s.end();
  }
});

test('local storage is shared with a second window and survives a restart', async () => {
  const stamp = `v-${Date.now()}`;
  const first = await env.session();
  try {
    await withScreenshotOnFailure(first, 'storage-shared', async () => {
      await first.until(`document.readyState === 'complete'`, 'the main page');
      await first.run(`localStorage.setItem('zr-e2e', '${stamp}');`);
      await first.run(`${invokeJs} await invoke('plugin:window|create', { label: 'second:::marketView', url: 'index.html' });`);
      const handles = await first.cmd('GET', '/window/handles');
      assert.equal(handles.length, 2);
      const main = await first.cmd('GET', '/window');
      const other = handles.find((h) => h !== main);
      await first.cmd('POST', '/window', { handle: other });
      await first.until(`document.readyState === 'complete'`, 'the second page');
      assert.equal(await first.run(`return window.__ZR_WINDOW__.label;`), 'second:::marketView');
      assert.equal(await first.run(`return localStorage.getItem('zr-e2e');`), stamp);
    });
  } finally {
    await first.end();
  }

  const again = await env.session();
  try {
    await withScreenshotOnFailure(again, 'storage-restart', async () => {
      await again.until(`document.readyState === 'complete'`, 'the main page after a restart');
      assert.equal(await again.run(`return localStorage.getItem('zr-e2e');`), stamp);
    });
  } finally {
    await again.end();
  }
});

test('a call whose text cannot be read is answered with its own id, and the next call still works', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'unreadable-calls', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const answers = await s.run(`
        const deep = '['.repeat(100000) + ']'.repeat(100000);
        // Ids far above the page's own counter, whose calls answer on the
        // same event and would otherwise be taken for these.
        const texts = {
          // A name cut in the middle of an emoji: JSON.stringify escapes the
          // lone surrogate, which no JSON reader takes.
          900011: JSON.stringify({ id: 900011, cmd: 'rewards_ledger_read', args: { wallet: '0x' + '4'.repeat(39) + '\\ud800' } }),
          900012: '{"id":900012,"cmd":"signer_preview_address","args":{"privateKey":"ab' + String.fromCharCode(0) + 'cd"}}',
          900013: '{"id":900013,"cmd":"zentavrill_session_set","args":{"token":' + deep + '}}',
        };
        const got = {};
        const started = Date.now();
        await new Promise((resolve) => {
          document.addEventListener('zr-answer', (event) => {
            const answer = JSON.parse(event.detail);
            if (!(answer.id in texts)) return;
            got[answer.id] = { err: answer.err, ms: Date.now() - started };
            if (Object.keys(got).length === 3) resolve();
          });
          setTimeout(resolve, 1000);
          for (const text of Object.values(texts)) document.dispatchEvent(new CustomEvent('zr-invoke', { detail: text }));
        });
        return got;`);
      assert.deepEqual(Object.fromEntries(Object.entries(answers).map(([id, a]) => [id, a.err])), {
        900011: 'invalid text in argument `wallet`',
        900012: 'invalid text in argument `privateKey`',
        900013: 'arguments nested too deeply',
      });
      for (const a of Object.values(answers)) assert.ok(a.ms < 1000, `answered after ${a.ms} ms`);
      assert.equal(await s.run(`${invokeJs} return invoke('signer_is_loaded');`), false);
    });
  } finally {
    await s.end();
  }
});

test('the main window closed from outside ends the app with code 0 after its window steps', async () => {
  const { session: s, status } = await env.sessionRecordingExit('main-closed');
  try {
    await s.until(`document.readyState === 'complete'`, 'the main page');
    await s.run(`${invokeJs} await invoke('plugin:window|create', { label: 'other:::marketView', url: 'index.html' });`);
    assert.equal((await s.cmd('GET', '/window/handles')).length, 2);
    const closedAt = Date.now();
    // The app may be gone before the driver answers.
    await s.cmd('DELETE', '/window').catch(() => {});
    const exited = () => existsSync(status) && readFileSync(status, 'utf8').trim() !== '';
    while (Date.now() - closedAt < 5000 && !exited()) await new Promise((r) => setTimeout(r, 50));
    assert.ok(exited(), 'the app still runs 5 s after its main window closed');
    assert.equal(readFileSync(status, 'utf8').trim(), '0');
    const journal = join(env.dataHome, 'com.zentavrill.ridivedaza', 'diagnostics', 'crash', 'pm-crash.jsonl');
    const records = readFileSync(journal, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line));
    assert.ok(
      records.some((r) => r.k === 'win' && r.kind === 'main' && r.ph === 'destroyed'),
      JSON.stringify(records.filter((r) => r.k === 'win')),
    );
  } finally {
    await s.end();
  }
});
