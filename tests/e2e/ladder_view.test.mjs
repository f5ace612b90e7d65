import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';

let env;
let downloads;
before(async () => {
  env = await Environment.start();
  // The app's download folder, as the desktop's user folders name it.
  downloads = mkdtempSync(join(tmpdir(), 'zr-e2e-downloads-'));
  writeFileSync(join(env.cacheHome, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
});
after(async () => {
  await env?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('a live ladder repaints from moving data, scrolls, and shows the stale overlay', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'ladder-view', async () => {
      await s.cmd('POST', '/url', {
        url: 'zentavrill://app/ladder-harness.html?view=live',
      });
      await s.until(`document.body.dataset.live === 'painted'`, 'the first paint of the live ladder');
      await s.until(`document.querySelector('[data-ladder-body]').scrollTop > 0`, 'the first centring');

      const first = await s.run('return window.__ladderView.paints();');
      await sleep(1_000);
      const second = await s.run('return window.__ladderView.paints();');
      // The book moves every 100 ms: paints follow it, at most one per 33 ms.
      assert.ok(second - first >= 5, `paints in a second: ${second - first}`);
      assert.ok(second - first <= 40, `paints in a second: ${second - first}`);

      const rail = await s.run(`return [...document.querySelectorAll('#rail button')].map((b) => b.textContent);`);
      assert.deepEqual(rail.slice(0, 4), ['5', '10', '25', '100']);
      const canvases = await s.run(
        `return [...document.querySelectorAll('[data-ladder] canvas')].map((c) => c.width + 'x' + c.height);`,
      );
      assert.equal(canvases.length, 3, 'header, body and minimap');
      await s.screenshot('ladder-view-live');

      const top = await s.run(
        `const b = document.querySelector('[data-ladder-body]'); b.scrollTop += 600; return b.scrollTop;`,
      );
      await sleep(200);
      const canvasTop = await s.run(
        `return parseFloat(document.querySelector('[data-ladder-body] canvas').style.top);`,
      );
      assert.ok(canvasTop > 0 && canvasTop <= top, `the body canvas follows the scroll (${canvasTop} for ${top})`);
      await s.screenshot('ladder-view-scrolled');

      await s.run('window.__ladderView.makeStale();');
      await s.until(
        `document.querySelector('[data-stale-banner]')?.textContent.startsWith('Feed stale')`,
        'the stale banner',
      );
      const banner = await s.run(`return document.querySelector('[data-stale-banner]').textContent;`);
      assert.match(banner, /^Feed stale — prices frozen 4\ds$/);
      await s.screenshot('ladder-view-stale');
    });
  } finally {
    await s.end();
  }
});

test('an exported layout lands in the download folder and reads back with no changes', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'ladder-layout-file', async () => {
      await s.cmd('POST', '/url', {
        url: 'zentavrill://app/ladder-harness.html?view=live&layout=1',
      });
      await s.until(`document.body.dataset.live === 'painted'`, 'the live ladder');
      await s.run(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Export layout').click();`);
      const name = `zentavrill-ladder-${new Date().toISOString().slice(0, 10)}.json`;
      const deadline = Date.now() + 10_000;
      while (!existsSync(join(downloads, name)) && Date.now() < deadline) await sleep(100);
      assert.deepEqual(readdirSync(downloads), [name]);
      const text = readFileSync(join(downloads, name), 'utf8');
      assert.equal(JSON.parse(text).zentavrill, 'ladder-layout');

      await s.run(`const field = document.querySelector('textarea');
        const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
        set.call(field, ${JSON.stringify(text)});
        field.dispatchEvent(new Event('input', { bubbles: true }));`);
      await s.run(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Check layout').click();`);
      await s.until(
        `document.querySelector('[data-layout-summary]')?.textContent === 'No changes'`,
        'the import summary',
      );
      await s.screenshot('ladder-layout-no-changes');

      // A second export does not overwrite the first.
      await s.run(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Export layout').click();`);
      const second = name.replace('.json', ' (2).json');
      while (!existsSync(join(downloads, second)) && Date.now() < deadline + 10_000) await sleep(100);
      assert.deepEqual(readdirSync(downloads).sort(), [name, second].sort());
    });
  } finally {
    await s.end();
  }
});
