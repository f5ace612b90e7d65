// Drives the real application under Xvfb through WebKitWebDriver.
//
// Each test file starts one Xvfb on a free display; each session launches the
// app afresh (WebKitWebDriver starts the binary with --automation). A failing
// step keeps a screenshot under tests/e2e/artifacts/.

import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { invokeJs } from './page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const artifacts = join(here, 'artifacts');

export const appBinary = process.env.ZR_APP_BINARY ?? join(here, '../../build/dev/zentavrill-ridivedaza');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The version of the conditions of use the page asks to be accepted. */
export const TERMS_VERSION = '2.1';

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function freeDisplay() {
  for (let n = 90 + (process.pid % 50); n < 400; n++) {
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error('no free X display');
}

async function waitFor(fn, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last}` : ''}`);
}

/** One Xvfb and one WebKitWebDriver, shared by the sessions of a test file. */
export class Environment {
  /**
   * `binary` and `extraEnv` replace the app under test and add to its
   * environment; `screen` is Xvfb's screen; `keepMonitors` keeps monitors set
   * before the app starts (without it the server resets, and drops them,
   * when its last client leaves).
   */
  static async start({ binary = appBinary, extraEnv = {}, screen = '1600x1000x24', keepMonitors = false } = {}) {
    const env = new Environment();
    env.binary = binary;
    const display = freeDisplay();
    env.display = `:${display}`;
    const keep = keepMonitors ? ['-noreset'] : [];
    env.xvfb = spawn('Xvfb', [env.display, ...keep, '-screen', '0', screen, '-nolisten', 'tcp'], { stdio: 'ignore' });
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${display}`), 'Xvfb');
    env.dataHome = mkdtempSync(join(tmpdir(), 'zr-e2e-data-'));
    env.cacheHome = mkdtempSync(join(tmpdir(), 'zr-e2e-cache-'));
    env.port = await freePort();
    env.driver = spawn('WebKitWebDriver', [`--port=${env.port}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: {
        ...process.env,
        DISPLAY: env.display,
        XDG_DATA_HOME: env.dataHome,
        XDG_CACHE_HOME: env.cacheHome,
        XDG_CONFIG_HOME: env.cacheHome,
        // No session bus: otherwise one is started for the display and the desktop keyring's
        // prompt (to create a keyring for the secrets the app stores) blocks the run.
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(env.cacheHome, 'no-bus')}`,
        // Under Xvfb there is no GPU: render in software.
        WEBKIT_DISABLE_DMABUF_RENDERER: '1',
        LIBGL_ALWAYS_SOFTWARE: '1',
        ...(process.env.ZR_E2E_EXTRA_ENV ? JSON.parse(process.env.ZR_E2E_EXTRA_ENV) : {}),
        ...extraEnv,
      },
    });
    env.driverLog = '';
    env.driver.stderr.on('data', (d) => (env.driverLog += d));
    await waitFor(async () => (await fetch(`http://127.0.0.1:${env.port}/status`)).ok, 'WebKitWebDriver');
    return env;
  }

  /**
   * `binary` replaces the environment's app for this session. The conditions
   * of use are accepted before the session is handed over, so no case meets
   * their gate; `terms: false` leaves the page as a new user finds it.
   */
  async session({ binary = this.binary, terms = true } = {}) {
    const res = await fetch(`http://127.0.0.1:${this.port}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
        },
      }),
    });
    const body = await res.json();
    if (!res.ok) throw new Error(`new session failed: ${JSON.stringify(body)}\n${this.driverLog}`);
    const session = new Session(this, body.value.sessionId);
    if (terms) await session.acceptTerms();
    return session;
  }

  /**
   * A session whose app the driver starts through a wrapper that writes the
   * app's exit status to `status` once it ends.
   */
  async sessionRecordingExit(name, options = {}) {
    const status = join(this.dataHome, `${name}-exit-status.txt`);
    const wrapper = join(this.dataHome, `${name}-wrapper.sh`);
    writeFileSync(wrapper, `#!/bin/sh\n'${this.binary}' "$@"\necho $? > '${status}'\n`);
    chmodSync(wrapper, 0o755);
    return { session: await this.session({ ...options, binary: wrapper }), status };
  }

  /** The crash journal's records so far, oldest first. */
  journalRecords() {
    const file = join(this.dataHome, 'com.zentavrill.ridivedaza', 'diagnostics', 'crash', 'pm-crash.jsonl');
    if (!existsSync(file)) return [];
    return readFileSync(file, 'utf8')
      .split('\n')
      .filter((l) => l !== '')
      .map((l) => JSON.parse(l));
  }

  async stop() {
    for (const p of [this.driver, this.xvfb]) {
      if (p && p.exitCode === null) {
        p.kill('SIGTERM');
        await Promise.race([new Promise((r) => p.once('exit', r)), sleep(3000)]);
        if (p.exitCode === null) p.kill('SIGKILL');
      }
    }
  }
}

export class Session {
  constructor(env, id) {
    this.env = env;
    this.id = id;
  }

  async cmd(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${this.env.port}/session/${this.id}${path}`, {
      method,
      signal: AbortSignal.timeout(20000),
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  /** Runs `body` (the text of an async function taking no arguments) in the page; returns its value. */
  async run(body) {
    const script = `const done = arguments[arguments.length - 1];
      (async () => { ${body} })().then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));`;
    const out = await this.cmd('POST', '/execute/async', { script, args: [] });
    if (out && 'err' in out) throw new Error(`page script failed: ${out.err}`);
    return out?.ok;
  }

  /**
   * Accepts the current conditions of use as the page's own "I accept" does:
   * the acceptance stored and announced to every window, whose gates then
   * close. Announced again until this page's gate is gone, since the first
   * announcement may come before the page listens.
   */
  async acceptTerms() {
    await this.until(`document.getElementById('root')?.firstElementChild != null`, 'the page to render', 30000);
    await waitFor(
      () =>
        this.run(`${invokeJs}
          const gate = () => document.querySelector('[data-testid=terms-gate]');
          if (!gate()) return true;
          const value = { version: ${JSON.stringify(TERMS_VERSION)}, acceptedAt: new Date().toISOString() };
          localStorage.setItem('acceptedTiC', JSON.stringify(value));
          await invoke('plugin:event|emit', { event: 'local-storage-update', payload: { key: 'acceptedTiC', value } });
          await new Promise((resolve) => setTimeout(resolve, 200));
          return !gate();`),
      'the conditions of use to be accepted',
      30000,
    );
  }

  /** Waits until `expr` is truthy in the page. */
  async until(expr, what, timeoutMs = 15000) {
    return waitFor(() => this.run(`return (${expr});`), what, timeoutMs);
  }

  /**
   * A picture of the whole X screen. Taken from the X server rather than the
   * driver: the driver's snapshot of a page sometimes never answers under Xvfb.
   */
  async screenshot(name) {
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, `${name}.png`);
    await new Promise((resolve, reject) => {
      const p = spawn('import', ['-display', this.env.display, '-window', 'root', file], { stdio: 'ignore' });
      p.once('error', reject);
      p.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`import exited ${code}`))));
    });
    return file;
  }

  async end() {
    await fetch(`http://127.0.0.1:${this.env.port}/session/${this.id}`, { method: 'DELETE' }).catch(() => {});
  }
}

/** Runs `fn(session)`; on failure keeps a screenshot named after the test. */
export async function withScreenshotOnFailure(session, name, fn) {
  try {
    return await fn(session);
  } catch (err) {
    try {
      const file = await session.screenshot(`failed-${name.replace(/[^a-z0-9]+/gi, '-')}`);
      err.message += `\n(screenshot: ${file})`;
    } catch {
      /* the app may be gone */
    }
    throw err;
  }
}
