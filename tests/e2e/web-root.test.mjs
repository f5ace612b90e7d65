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

test('main window and a ladder window: roles, no reload on F5, stored state shared', async () => {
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

      // A window with a single ladder's label on the insight page, which is still the
      // placeholder with the settings switch (the ladder, market-view and charts pages
      // read their market, and this case has none).
      const label = '0x5a::::1';
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketInsight' });`);
      const main = await s.cmd('GET', '/window');
      const handles = await s.cmd('GET', '/window/handles');
      assert.equal(handles.length, 2);
      const other = handles.find((h) => h !== main);
      await s.screenshot('web-root-main');

      await s.cmd('POST', '/window', { handle: other });
      await s.until(`${text('route')} === '/marketInsight'`, 'the ladder window');
      assert.equal(await s.run(`return window.__ZR_WINDOW__.label;`), label);
      assert.equal(await s.run(`return ${text('window-role')};`), 'Role: single ladder');

      // A settings write in the ladder window reaches the main window.
      const before = await s.run(`return ${text('dark-mode')};`);
      await s.run(`document.querySelector('[data-testid=dark-mode]').click();`);
      const flipped = before === 'Dark mode: on' ? 'Dark mode: off' : 'Dark mode: on';
      await s.until(`${text('dark-mode')} === '${flipped}'`, 'the switch in the ladder window');
      await s.screenshot('web-root-market-view');

      await s.cmd('POST', '/window', { handle: main });
      await s.until(`document.documentElement.classList.contains('dark') === ${flipped === 'Dark mode: on'}`,
        'the change in the main window');
    });
  } finally {
    await s.end();
  }
});
