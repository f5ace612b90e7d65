// A run of the exchange simulator for the end-to-end cases: started with a
// scenario, read through its control port, waited on.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');

export const simApp = process.env.ZR_SIM_APP_BINARY ?? join(root, 'build/sim/zentavrill-ridivedaza');
export const simServer = [
  process.env.ZR_SIM_SERVER_BINARY,
  join(root, 'build/sim/tools/exchange-sim/exchange-sim'),
  join(root, 'build/dev/tools/exchange-sim/exchange-sim'),
].find((p) => p && existsSync(p));

/** Why the sim cases cannot run, or null; scripts/test builds them first, so there a gap is a failure. */
export function simMissing() {
  const missing = !existsSync(simApp) ? `no sim build of the app at ${simApp}` : !simServer ? 'no exchange-sim binary' : null;
  if (missing && process.env.ZR_E2E_REQUIRE_SIM) throw new Error(missing);
  return missing;
}

/** Starts the simulator on the scenario; `ports` "auto" (free ports) or "fixed" (the ones the sim build reads). */
export async function startSimulator(scenario, { ports = 'auto', prefix = 'zr-e2e-sim-' } = {}) {
  const runDir = mkdtempSync(join(tmpdir(), prefix));
  const file = join(runDir, 'scenario.json');
  writeFileSync(file, JSON.stringify(scenario));
  // Its standard input stays open as long as this process holds the pipe.
  const child = spawn(simServer, ['--scenario', file, '--run-dir', runDir, '--ports', ports], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the simulator sent no ready line')), 15000);
    lines.on('line', (line) => {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        return;
      }
      if (message.event === 'ready') {
        clearTimeout(timer);
        resolve(message);
      }
    });
    child.once('exit', (code) => reject(new Error(`the simulator exited with ${code}`)));
  });
  const ca = readFileSync(join(runDir, 'ca.pem'));
  // A control-port answer of the simulator, over its own per-run CA.
  const control = (method, path, body) =>
    new Promise((resolve, reject) => {
      const text = body === undefined ? undefined : JSON.stringify(body);
      const headers = text === undefined ? {} : { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) };
      const req = request({ host: 'localhost', port: ready.ports.control, method, path, ca, headers }, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () =>
          res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`${path}: ${res.statusCode}`)),
        );
      });
      req.on('error', reject);
      req.end(text);
    });
  return { runDir, ports: ready.ports, ca, control, stop: () => child.stdin.end() };
}

export async function eventually(fn, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A public read of one of the simulator's services (a port of `sim.ports`), over its per-run CA.
export const simGet = (sim, service, path) =>
  new Promise((resolve, reject) => {
    const req = request({ host: 'localhost', port: sim.ports[service], method: 'GET', path, ca: sim.ca }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`${path}: ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end();
  });

export const clobGet = (sim, path) => simGet(sim, 'clob', path);

/** A wallet's positions as the simulator's data API answers the account's read of them. */
export const simPositions = (sim, wallet) =>
  simGet(sim, 'data', `/v2/positions?user=${wallet}&filter_type=TOKENS&filter_amount=1&limit=1000`).then(
    (answer) => answer.data,
  );

/** A wallet's activity rows as the simulator's data API answers them. */
export const simActivity = (sim, wallet) =>
  simGet(sim, 'data', `/v2/activity?user=${wallet}&limit=1000`).then((answer) => answer.data);
