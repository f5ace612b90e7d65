// Global set-up of the simulator suites (vitest.sim.config.ts): starts the
// exchange simulator on free ports, once on the local clock, once with its
// clock 400 s ahead, once more for the one suite that switches the maker
// services' modes (suite files run side by side, so no other suite may see
// those switches) and once for the close-path suite, whose first wallet starts
// with no shares and whose balances must be its own to the unit, and once
// each for the order request layer's and the posting suite's wallets (those
// suites count the simulator's requests and arm refusals that meet every
// order), and twice for the relay client's wallets and relayer key (the relay
// client's suite, and the relayer transport's, which switches the relayer's
// answers). It
// trusts only their run CAs through NODE_EXTRA_CA_CERTS, so the
// suites reach them with the page's own fetch.
// Without a built simulator the suites are skipped with the reason, except
// under CI, where that is a failure.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';

export interface SimRun {
  /** e.g. "https://localhost:41234" per service. */
  clob: string;
  control: string;
  data: string;
  gamma: string;
  /** The maker's gateway, which forwards CLOB calls under "/clob". */
  gateway: string;
  /** The stream channels, e.g. "wss://localhost:41235". */
  ws: string;
  /** The exchange's own relayer and the JSON-RPC node. */
  relayer: string;
  rpc: string;
  /** The chain's second and third nodes, each on a port (an origin) of its own. */
  rpc2: string;
  rpc3: string;
  /** The live-data sockets of the crypto prices: "/" plain, "/ws" authenticated. */
  liveData: string;
}

export interface SimRuns {
  /** Why the suites are skipped, or null when every run is up. */
  missing: string | null;
  onTime: SimRun | null;
  ahead: SimRun | null;
  /** On the local clock; only the region suite switches its modes (`POST /modes`). */
  modes: SimRun | null;
  /** On the local clock, the first wallet holding no shares; only the close-path suite trades on it. */
  closes: SimRun | null;
  /** On the local clock with the request layer's wallets (ORDER_LAYER_WALLETS); only its suite trades there. */
  requests: SimRun | null;
  /** On the local clock with the posting suite's wallets (POSTING_WALLETS); only its suite trades there. */
  posting: SimRun | null;
  /** On the local clock with the relay client's wallets (RELAY_WALLETS) and RELAY_SUITE_KEY; only its suite relays there. */
  relay: SimRun | null;
  /** The relay run's wallets and key again; only the relayer transport suite relays there and switches its modes. */
  transport: SimRun | null;
  /** The chain run (CHAIN_WALLETS, RELAY_SUITE_KEY); only the merge-check suite relays there and switches its modes. */
  chain: SimRun | null;
}

declare module 'vitest' {
  export interface ProvidedContext {
    sims: SimRuns;
  }
}

export const SIM_AHEAD_MS = 400_000;

// The wire vectors' key, the only key the suites' signer signs with: each
// wallet below is one of its funders (plain, proxy, Safe, deposit wallet).
const TEST_KEY = '0x1111111111111111111111111111111111111111111111111111111111111111';
const HOME_YES = '71000000000001';
const HOME_NO = '71000000000002';

/** The request layer's wallets: $5.02 plain, a proxy holding 12.347 home yes, a Safe whose allowance lifts on update (its shares' stays 0), a $1 deposit wallet. */
export const ORDER_LAYER_WALLETS = [
  { private_key: TEST_KEY, signature_type: 0, collateral: 5.02 },
  { private_key: TEST_KEY, signature_type: 1, collateral: 100, holdings: { [HOME_YES]: 12.347 } },
  {
    private_key: TEST_KEY,
    signature_type: 2,
    collateral: 100,
    holdings: { [HOME_YES]: 10 },
    allowance: 0,
    allowance_on_update: 1000,
  },
  { private_key: TEST_KEY, signature_type: 3, collateral: 1 },
];

/** The posting suite's wallets: a plain one with 20 home yes, a Safe whose allowance lifts on update. */
export const POSTING_WALLETS = [
  { private_key: TEST_KEY, signature_type: 0, collateral: 1000, holdings: { [HOME_YES]: 20 } },
  { private_key: TEST_KEY, signature_type: 2, collateral: 100, allowance: 0, allowance_on_update: 1000 },
];

/** The relay client suite's wallets: a proxy wallet and a Safe each holding 10 complete home sets, a deposit wallet. */
export const RELAY_WALLETS = [
  { private_key: TEST_KEY, signature_type: 1, collateral: 100, holdings: { [HOME_YES]: 10, [HOME_NO]: 10 } },
  { private_key: TEST_KEY, signature_type: 2, collateral: 100, holdings: { [HOME_YES]: 10, [HOME_NO]: 10 } },
  { private_key: TEST_KEY, signature_type: 3, collateral: 1 },
];
/** The chain run's wallet: the test key's proxy wallet with 3.5 complete sets of the home market and a V2 holding. */
export const CHAIN_WALLETS = [
  {
    private_key: TEST_KEY,
    signature_type: 1,
    collateral: 20,
    holdings: { [HOME_YES]: 3.5, [HOME_NO]: 3.5, '71000000000007': 2.25, '71000000000008': 1.75 },
  },
];
/** The test key's relayer API key on the relay run. */
export const RELAY_SUITE_KEY = 'relay-suite-key';
const TEST_KEY_ADDRESS = '0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A';

const root = join(dirname(fileURLToPath(import.meta.url)), '../../..');

function simBinary(): string | undefined {
  return [process.env.ZR_SIM_SERVER_BINARY, join(root, 'build/dev/tools/exchange-sim/exchange-sim')].find(
    (path): path is string => !!path && existsSync(path),
  );
}

// The demo board on a still clock: no walk, so books stay as the scenario
// writes them while a test trades on them, and POST /step moves time. The run
// that plays an exchange clock running ahead uses the real clock shifted
// instead: a still clock would fall behind the machine's as a long suite runs.
function scenarioAt(
  clock: { startMs: number } | { aheadMs: number },
  edit: (board: Record<string, unknown>) => Record<string, unknown> = (board) => board,
): string {
  const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8')) as Record<
    string,
    unknown
  >;
  const time =
    'aheadMs' in clock ? { clock: 'wall', clock_offset_ms: clock.aheadMs } : { clock_start_ms: clock.startMs };
  return JSON.stringify({ ...edit(board), ...time, walk_interval_ms: 0, knobs: [] });
}

export interface StartedSimulator {
  ports: Record<string, number>;
  /** The run's CA certificate. */
  ca: string;
  stop: () => void;
}

/** Starts one simulator on free ports with the scenario text; answers once it listens. */
export async function startSimulator(binary: string, scenario: string): Promise<StartedSimulator> {
  const dir = mkdtempSync(join(tmpdir(), 'zr-sim-suite-'));
  writeFileSync(join(dir, 'scenario.json'), scenario);
  const child = spawn(binary, [
    '--scenario',
    join(dir, 'scenario.json'),
    '--run-dir',
    join(dir, 'run'),
    '--ports',
    'auto',
  ]);
  const stop = () => {
    child.stdin.end();
    child.kill('SIGTERM');
  };
  child.stderr.resume();
  try {
    const ports = await new Promise<Record<string, number>>((resolve, reject) => {
      child.once('exit', (code) => reject(new Error(`exchange-sim exited with ${code}`)));
      createInterface({ input: child.stdout }).on('line', (line) => {
        try {
          const parsed = JSON.parse(line) as { event?: string; ports?: Record<string, number> };
          if (parsed.event === 'ready' && parsed.ports) resolve(parsed.ports);
        } catch {
          // not the ready line
        }
      });
    });
    return { ports, ca: readFileSync(join(dir, 'run', 'ca.pem'), 'utf8'), stop };
  } catch (error) {
    stop();
    throw error;
  }
}

/** The built simulator, or why there is none; under CI a missing one is an error. */
export function requireSimBinary(suite: string): { binary: string | undefined; missing: string | null } {
  const binary = simBinary();
  const missing = binary ? null : 'no exchange-sim binary (build the dev preset)';
  if (missing && (process.env.CI || process.env.ZR_E2E_REQUIRE_SIM)) throw new Error(missing);
  if (missing) console.warn(`${suite}: skipped, ${missing}`);
  return { binary, missing };
}

async function startRun(
  binary: string,
  clock: Parameters<typeof scenarioAt>[0],
  stops: Array<() => void>,
  edit?: Parameters<typeof scenarioAt>[1],
) {
  const started = await startSimulator(binary, scenarioAt(clock, edit));
  stops.push(started.stop);
  const at = (service: string) => `https://localhost:${started.ports[service]}`;
  const run: SimRun = {
    clob: at('clob'),
    control: at('control'),
    data: at('data'),
    gamma: at('gamma'),
    gateway: at('gateway'),
    ws: `wss://localhost:${started.ports.ws}`,
    relayer: at('relayer'),
    rpc: at('rpc'),
    rpc2: at('rpc2'),
    rpc3: at('rpc3'),
    liveData: `wss://localhost:${started.ports.livedata}`,
  };
  return { run, ca: started.ca };
}

export default async function setup(project: TestProject) {
  const { binary, missing } = requireSimBinary('simulator suites');
  if (!binary) {
    project.provide('sims', {
      missing,
      onTime: null,
      ahead: null,
      modes: null,
      closes: null,
      requests: null,
      posting: null,
      relay: null,
      transport: null,
      chain: null,
    });
    return;
  }
  const stops: Array<() => void> = [];
  const stop = () => stops.forEach((one) => one());
  try {
    const onTime = await startRun(binary, { startMs: Date.now() }, stops);
    const ahead = await startRun(binary, { aheadMs: SIM_AHEAD_MS }, stops);
    const modes = await startRun(binary, { startMs: Date.now() }, stops);
    const closes = await startRun(binary, { startMs: Date.now() }, stops, (board) => ({
      ...board,
      wallets: (board.wallets as Record<string, unknown>[]).map((w, i) => (i === 0 ? { ...w, holdings: {} } : w)),
    }));
    const requests = await startRun(binary, { startMs: Date.now() }, stops, (board) => ({
      ...board,
      wallets: ORDER_LAYER_WALLETS,
    }));
    const posting = await startRun(binary, { startMs: Date.now() }, stops, (board) => ({
      ...board,
      wallets: POSTING_WALLETS,
    }));
    const relayBoard = (board: Record<string, unknown>) => ({
      ...board,
      wallets: RELAY_WALLETS,
      maker: {
        ...(board.maker as Record<string, unknown>),
        relayer_keys: [{ key: RELAY_SUITE_KEY, address: TEST_KEY_ADDRESS }],
      },
    });
    const relay = await startRun(binary, { startMs: Date.now() }, stops, relayBoard);
    const transport = await startRun(binary, { startMs: Date.now() }, stops, relayBoard);
    const chain = await startRun(binary, { startMs: Date.now() }, stops, (board) => ({
      ...relayBoard(board),
      wallets: CHAIN_WALLETS,
    }));
    const caFile = join(mkdtempSync(join(tmpdir(), 'zr-sim-ca-')), 'ca.pem');
    writeFileSync(
      caFile,
      [onTime.ca, ahead.ca, modes.ca, closes.ca, requests.ca, posting.ca, relay.ca, transport.ca, chain.ca].join('\n'),
    );
    // Read by each test worker's TLS at its start; the workers start after this.
    process.env.NODE_EXTRA_CA_CERTS = caFile;
    project.provide('sims', {
      missing: null,
      onTime: onTime.run,
      ahead: ahead.run,
      modes: modes.run,
      closes: closes.run,
      requests: requests.run,
      posting: posting.run,
      relay: relay.run,
      transport: transport.run,
      chain: chain.run,
    });
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}
