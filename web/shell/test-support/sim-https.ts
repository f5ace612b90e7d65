// A simulator run for a suite file, plain HTTPS to it that trusts only the run's CA, and the
// request function's transport on top of it, for the simulator suites.

import { request } from 'node:https';
import { afterAll, beforeAll } from 'vitest';

import { startSimulator } from './exchange-sim-setup';

export interface SimulatorRun {
  ports: Record<string, number>;
  ca: string;
}

/** One simulator run on the scenario for the file's suites: started before them, stopped after. */
export function simulatorRun(binary: string | undefined, scenario: unknown): SimulatorRun {
  const run: SimulatorRun = { ports: {}, ca: '' };
  let stop: (() => void) | undefined;
  beforeAll(async () => {
    if (!binary) return;
    const started = await startSimulator(binary, JSON.stringify(scenario));
    stop = started.stop;
    run.ports = started.ports;
    run.ca = started.ca;
  });
  afterAll(() => stop?.());
  return run;
}

export interface SimHttps {
  https: (
    method: string,
    url: string,
    body?: string,
    signal?: AbortSignal,
  ) => Promise<{ status: number; text: string }>;
  /** Fits the request function's `plugin`. */
  transport: (
    url: string,
    init: { method: string; signal?: AbortSignal },
  ) => Promise<{ status: number; text(): Promise<string>; arrayBuffer(): Promise<ArrayBuffer> }>;
}

/** `ca` is read at each request, so a suite may create this before its run starts. */
export function simHttps(ca: () => string): SimHttps {
  const https: SimHttps['https'] = (method, url, body, signal) =>
    new Promise((resolve, reject) => {
      const req = request(
        url,
        { method, ca: ca(), signal, headers: body ? { 'Content-Type': 'application/json' } : {} },
        (res) => {
          let text = '';
          res.setEncoding('utf8');
          res.on('data', (chunk: string) => (text += chunk));
          res.on('end', () => resolve({ status: res.statusCode ?? 0, text }));
          res.on('error', reject);
        },
      );
      req.on('error', reject);
      req.end(body);
    });
  const transport: SimHttps['transport'] = async (url, init) => {
    const { status, text } = await https(init.method, url, undefined, init.signal);
    return {
      status,
      text: () => Promise.resolve(text),
      arrayBuffer: () => Promise.resolve(new TextEncoder().encode(text).buffer),
    };
  };
  return { https, transport };
}
