import assert from 'node:assert/strict';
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

const text = (id) => `document.querySelector('[data-testid=${id}]')?.textContent`;

test('main window and a ladder window: labels and no reload on F5', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'web-root', async () => {
      // Signed out, the main window's "/" is the sign-in page.
      await s.until(`document.querySelector('[data-testid=sign-in-page]') !== null`, 'the sign-in page');
      assert.ok(['', '#/'].includes(await s.run(`return location.hash;`)));
      assert.equal(await s.run(`return window.__ZR_WINDOW__.label;`), 'main');

      // F5, from the keyboard and as a page event, leaves the page as it is.
      await s.run(`window.__zrStillHere = true;`);
      await s.cmd('POST', '/actions', {
        actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE035' }, { type: 'keyUp', value: '\uE035' }] }],
      });
      const cancelled = await s.run(`
        const e = new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true });
        document.body.dispatchEvent(e);
        return e.defaultPrevented;`);
      assert.equal(cancelled, true);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await s.run(`return window.__zrStillHere === true;`), true);

      // A second window with a single ladder's label; the insight page reads
      // no market data when it has no market, which this case has none of.
      const label = '0x5a::::1';
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketInsight' });`);
      const main = await s.cmd('GET', '/window');
      const handles = await s.cmd('GET', '/window/handles');
      assert.equal(handles.length, 2);
      const other = handles.find((h) => h !== main);
      await s.screenshot('web-root-main');

      await s.cmd('POST', '/window', { handle: other });
      await s.until(
        `location.hash === '#/marketInsight' && document.getElementById('root')?.childElementCount > 0`,
        'the ladder window',
      );
      assert.equal(await s.run(`return window.__ZR_WINDOW__.label;`), label);
      await s.screenshot('web-root-market-view');
    });
  } finally {
    await s.end();
  }
});
