// The pages' content security policy, their key and menu guards and the
// refusal of altered scripts, in the real app.
//
// Whether the web view lets a request out is read from the policy-violation
// events of the page, so no outside host has to answer: the hosts are the
// build's own settings (generated/service_hosts.json beside the binary).

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { Environment, appBinary, withScreenshotOnFailure } from './harness.mjs';

const hosts = JSON.parse(readFileSync(join(dirname(appBinary), 'generated', 'service_hosts.json'), 'utf8'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

async function openPage(s, path) {
  await s.cmd('POST', '/url', { url: `zentavrill://app/${path}` });
  await s.until(`document.readyState === 'complete'`, path);
}

// In-page: tries one load and reports whether the policy refused it.
const probeJs = `
  const refusedBy = (kind, url) => new Promise((resolve) => {
    const origin = url.replace(/^([a-z]+:\\/\\/[^/]+).*$/, '$1');
    let verdict = null;
    const onViolation = (e) => {
      if (kind === 'inline' ? e.blockedURI === 'inline' : e.blockedURI.startsWith(origin)) verdict = e.effectiveDirective;
    };
    document.addEventListener('securitypolicyviolation', onViolation);
    const finish = () => setTimeout(() => {
      document.removeEventListener('securitypolicyviolation', onViolation);
      resolve(verdict);
    }, 400);
    try {
      if (kind === 'img') { const i = new Image(); i.src = url; }
      if (kind === 'script') { const el = document.createElement('script'); el.src = url; document.head.append(el); }
      if (kind === 'inline') { const el = document.createElement('script'); el.textContent = url; document.head.append(el); }
      if (kind === 'fetch') fetch(url).catch(() => {});
      if (kind === 'ws') { const w = new WebSocket(url); w.onerror = () => {}; }
    } catch (e) {
      verdict = verdict ?? 'threw ' + e.name;
    }
    finish();
  });
`;

test('policy of the main page: what loads and what is refused', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'csp-main', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const cases = [
        ['img', 'https://images.unlisted.example/a.png', false],
        ['script', 'https://cdn.unlisted.example/a.js', true],
        ['script', `https://${hosts.widget_host}/a.js`, true], // widget scripts only on the stats pages
        ['ws', `wss://${hosts.ridi_clob}/ws/market`, false],
        ['ws', `wss://${hosts.ridi_live_data}/`, false], // the crypto boards' plain price feed
        ['ws', `wss://${hosts.ridi_live_data_auth}/ws`, false], // and the one that takes the API credentials
        ['ws', `ws://${hosts.ridi_live_data_auth}/ws`, true],
        ['ws', `wss://${hosts.maker_gateway}/ws`, true],
        ['fetch', `http://${hosts.ridi_gamma}/markets`, true],
        ['fetch', `https://${hosts.ridi_gamma}/markets`, false],
        ['fetch', `https://${hosts.ridi_status}/v3/summary.json`, false], // the status service's first source
        ['inline', 'window.__zrInlineRan = true;', true],
      ];
      for (const [kind, url, refused] of cases) {
        const verdict = await s.run(`${probeJs} return refusedBy(${JSON.stringify(kind)}, ${JSON.stringify(url)});`);
        assert.equal(verdict !== null, refused, `${kind} ${url}: ${verdict ?? 'allowed'}`);
      }
      assert.equal(await s.run(`return window.__zrInlineRan === true;`), false, 'an unlisted inline script ran');

      // Inline styles still apply: style-src keeps 'unsafe-inline' and no hash.
      const colour = await s.run(`
        const st = document.createElement('style');
        st.textContent = '#zr-probe { color: rgb(1, 2, 3); }';
        document.head.append(st);
        const el = document.createElement('div');
        el.id = 'zr-probe';
        document.body.append(el);
        return getComputedStyle(el).color;`);
      assert.equal(colour, 'rgb(1, 2, 3)');

      // The asset scheme serves nothing.
      const asset = await s.run(`return new Promise((resolve) => {
        const i = new Image();
        i.onload = () => resolve('loaded');
        i.onerror = () => resolve('error');
        i.src = 'asset://localhost/index.html';
      });`);
      assert.equal(asset, 'error');

      // The stats page allows the widget service's scripts.
      await openPage(s, 'radar.html');
      const widget = await s.run(
        `${probeJs} return refusedBy('script', ${JSON.stringify(`https://${hosts.widget_host}/a.js`)});`,
      );
      assert.equal(widget, null, 'the widget host is refused on the stats page');

      // The widget frame's policy reaches no exchange host.
      await openPage(s, 'radar-frame.html');
      assert.equal(await s.run(`return document.getElementById('sr-root').dataset.mounted;`), 'widget-host');
      const frameWs = await s.run(`${probeJs} return refusedBy('ws', ${JSON.stringify(`wss://${hosts.ridi_clob}/ws`)});`);
      assert.notEqual(frameWs, null, 'the frame page may open an exchange socket');
    });
  } finally {
    await s.end();
  }
});

// The X screen as raw pixels.
async function screenPixels() {
  const chunks = [];
  await new Promise((resolve, reject) => {
    const p = spawn('import', ['-display', env.display, '-window', 'root', 'rgb:-'], { stdio: ['ignore', 'pipe', 'ignore'] });
    p.stdout.on('data', (d) => chunks.push(d));
    p.once('error', reject);
    p.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`import exited ${code}`))));
  });
  return Buffer.concat(chunks);
}

test('a right click on the main page shows no menu; F5 does nothing on the stats page', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'csp-keys-menu', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      // The page settles first (fonts, lazily loaded parts): only then can a
      // changed screen be blamed on the click.
      let before = await screenPixels();
      for (let i = 0; i < 20; i++) {
        await sleep(300);
        const again = await screenPixels();
        if (again.equals(before)) break;
        before = again;
      }
      // A real X click: the driver's synthetic clicks never open the native menu.
      const click = spawnSync('xdotool', ['mousemove', '300', '300', 'click', '3'], {
        env: { ...process.env, DISPLAY: env.display },
      });
      assert.equal(click.status, 0, 'xdotool failed');
      await sleep(700);
      const afterClick = await screenPixels();
      await s.screenshot('csp-right-click');
      assert.ok(before.equals(afterClick), 'the screen changed after a right click (a menu?)');

      await openPage(s, 'radar.html');
      assert.equal(await s.run(`return document.title;`), 'Match Details - Stats');
      await s.run(`
        window.__zrMarker = 'kept';
        window.addEventListener('keydown', (e) => setTimeout(() => { window.__zrF5 = e.defaultPrevented; }), true);`);
      await s.cmd('POST', '/actions', {
        actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE035' }, { type: 'keyUp', value: '\uE035' }] }],
      });
      await s.until(`window.__zrF5 !== undefined`, 'the F5 key event');
      assert.equal(await s.run(`return window.__zrF5;`), true, 'F5 was not swallowed');
      await sleep(500);
      assert.equal(await s.run(`return window.__zrMarker;`), 'kept');
    });
  } finally {
    await s.end();
  }
});

test('altered scripts are refused: the page stays unmounted with an integrity error', async () => {
  // A dev build serves every built script with a byte added when asked.
  const altered = { ZR_TEST_ALTER_SCRIPTS: '1' };
  const prior = process.env.ZR_E2E_EXTRA_ENV;
  process.env.ZR_E2E_EXTRA_ENV = JSON.stringify({ ...(prior ? JSON.parse(prior) : {}), ...altered });
  const alteredEnv = await Environment.start();
  if (prior === undefined) delete process.env.ZR_E2E_EXTRA_ENV;
  else process.env.ZR_E2E_EXTRA_ENV = prior;
  try {
    // The page never mounts, so there is no terms gate to accept.
    const s = await alteredEnv.session({ terms: false });
    try {
      await withScreenshotOnFailure(s, 'csp-altered', async () => {
        await s.until(`document.readyState === 'complete'`, 'the main page');
        await sleep(1000);
        assert.equal(await s.run(`return document.getElementById('root').childElementCount;`), 0);
      });
    } finally {
      await s.end();
    }

    // The console of the same page, from the app started on its own.
    const app = spawn(appBinary, [], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: {
        ...process.env,
        ...altered,
        DISPLAY: alteredEnv.display,
        XDG_DATA_HOME: alteredEnv.dataHome,
        XDG_CACHE_HOME: alteredEnv.cacheHome,
        WEBKIT_DISABLE_DMABUF_RENDERER: '1',
        LIBGL_ALWAYS_SOFTWARE: '1',
      },
    });
    let out = '';
    app.stdout.on('data', (d) => (out += d));
    app.stderr.on('data', (d) => (out += d));
    try {
      const end = Date.now() + 15000;
      while (!/integrity (metadata check|mismatch)/i.test(out) && Date.now() < end) await sleep(100);
      assert.match(out, /integrity (metadata check|mismatch)/i, `no integrity error in the console:\n${out}`);
    } finally {
      app.kill('SIGTERM');
    }
  } finally {
    await alteredEnv.stop();
  }
});
