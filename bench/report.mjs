// Prints one table of every benchmark's figures next to their goals, from the
// outputs scripts/bench leaves in one folder: <name>.json from each Google
// Benchmark program, <name>.txt from the Node and Vitest benchmarks.
//
//   node bench/report.mjs <folder>

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node bench/report.mjs <folder>');
  process.exit(2);
}

const MiB = 1024 * 1024;

// The Google Benchmark figures, each with its goal: [">=" | "<=" | "<" | "==", value].
const cppFigures = [
  { file: 'stream_channel', run: 'BM_MarketThroughput', field: 'frames_per_s', what: 'market channel, frames/s', goal: ['>=', 20000] },
  { file: 'stream_channel', run: 'BM_MarketLatency', field: 'p50_ms', what: 'market channel delay p50, ms' },
  { file: 'stream_channel', run: 'BM_MarketLatency', field: 'p99_ms', what: 'market channel delay p99, ms', goal: ['<=', 18] },
  { file: 'stream_channel', run: 'BM_UserLatency', field: 'p50_ms', what: 'user channel delay p50, ms' },
  { file: 'stream_channel', run: 'BM_UserLatency', field: 'p99_ms', what: 'user channel delay p99, ms', goal: ['<=', 1] },
  { file: 'signer', run: 'BM_SignerSignHash', field: 'avg_total_us', what: 'signer_sign_hash, us per call', goal: ['<=', 150] },
  { file: 'signer', run: 'BM_SignerSignHash', field: 'avg_ecdsa_us', what: 'of it ECDSA, us' },
  { file: 'small_images', run: 'jpeg_1080p_to_480', aggregate: 'median', field: 'real_time', what: '1920x1080 JPEG to 480, median ms', goal: ['<', 30] },
  { file: 'small_images', run: 'png_512_rgba_to_64', aggregate: 'median', field: 'real_time', what: '512x512 PNG to 64, median ms', goal: ['<', 10] },
  { file: 'small_images', run: 'png_4000x3000_rgba_to_480', field: 'peak_bytes', scale: MiB, what: '4000x3000 PNG to 480, peak MiB', goal: ['<', 192] },
  { file: 'small_images', run: 'header_only_bomb', field: 'peak_bytes', scale: MiB, what: 'header-only 16384x16384 PNG, peak MiB', goal: ['<', 1] },
  { file: 'exchange_sim', run: 'BM_StartUpToReadyLine', field: 'real_time', what: 'simulator start-up to ready line, ms' },
  { file: 'exchange_sim', run: 'BM_Stream200Clients', field: 'p99_delay_ms', what: 'simulator, 200 clients: p99 delay ms' },
  { file: 'exchange_sim', run: 'BM_Stream200Clients', field: 'server_dropped', what: 'simulator, 200 clients: dropped', goal: ['==', 0] },
  { file: 'exchange_sim', run: 'BM_Stream200Clients', field: 'failed_clients', what: 'simulator, 200 clients: failed', goal: ['==', 0] },
  { file: 'slots_flush', run: 'BM_SlotsExitFlush', field: 'real_time', what: 'slots exit flush, 100 slots x 6 places, ms' },
];

const rows = [];
const fmt = (v) => (Math.abs(v) >= 100 ? Math.round(v).toLocaleString('en-GB') : Number(v.toPrecision(3)).toString());
const meets = (v, [op, g]) => ({ '>=': v >= g, '<=': v <= g, '<': v < g, '==': v === g })[op];
// `goal` is [op, value] against the figure itself; a floor's goal is given as
// its text and whether it was met.
const add = (bench, what, value, { goal, goalText, met, floor = '' } = {}) => {
  const ok = value === undefined ? false : (met ?? (goal ? meets(value, goal) : undefined));
  rows.push({
    bench,
    what,
    measured: value === undefined ? 'no figure' : fmt(value),
    goal: goalText ?? (goal ? `${goal[0]} ${fmt(goal[1])}` : ''),
    met: ok === undefined ? '' : ok ? 'yes' : 'no',
    floor,
  });
};

const readText = (name) => (existsSync(join(dir, `${name}.txt`)) ? readFileSync(join(dir, `${name}.txt`), 'utf8') : '');

for (const f of cppFigures) {
  const path = join(dir, `${f.file}.json`);
  const runs = existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')).benchmarks ?? [] : [];
  const run = runs.find(
    (b) => b.run_name?.split('/')[0] === f.run && (f.aggregate ? b.aggregate_name === f.aggregate : b.run_type !== 'aggregate') && !b.error_occurred,
  );
  const raw = run?.[f.field];
  add(f.file, f.what, raw === undefined ? undefined : raw / (f.scale ?? 1), { goal: f.goal });
}

// The IPC round trip, with the bare echo as its floor.
{
  const text = readText('ipc');
  const echo = text.match(/bare echo:\s+median ([\d.]+) ms .*?(\d+) calls\/s/);
  const bridge = text.match(/real bridge:\s+median ([\d.]+) ms .*?(\d+) calls\/s/);
  const against = (i, goalText, ok) =>
    bridge && echo
      ? { goalText, met: ok(+bridge[i] / +echo[i]), floor: `${(+bridge[i] / +echo[i]).toFixed(2)}x the echo` }
      : {};
  add('ipc', 'IPC round trip median, ms', bridge ? +bridge[1] : undefined, against(1, '<= 1.3x the echo', (r) => r <= 1.3));
  add('ipc', 'IPC calls/s, 1,000 in flight', bridge ? +bridge[2] : undefined, against(2, '>= 0.7x the echo', (r) => r >= 0.7));
}
{
  const m = readText('startup').match(/median (\d+) ms/);
  add('startup', 'launch to first paint, median ms', m ? +m[1] : undefined, { goal: ['<=', 1000] });
}
// The Vitest benchmarks print their own goal lines, some once per bench run:
// the last of each kind counts.
const webLines = new Map();
for (const raw of readText('web').split('\n')) {
  const line = raw.replace(/\x1b\[[0-9;]*m/g, '');
  const m = line.match(/^(.*?)\s*\(goal ([^)]*)\)\s*$/);
  if (m) webLines.set(m[1].replace(/[\d.,]+/g, '#'), { measured: m[1].trim(), goal: m[2] });
}
for (const { measured, goal } of webLines.values())
  rows.push({ bench: 'web', what: 'interface (Vitest bench)', measured, goal, met: '', floor: '' });

const cols = ['bench', 'what', 'measured', 'goal', 'met', 'floor'];
const head = { bench: 'benchmark', what: 'figure', measured: 'measured', goal: 'goal', met: 'met', floor: 'against the floor' };
const width = Object.fromEntries(cols.map((c) => [c, Math.max(head[c].length, ...rows.map((r) => String(r[c]).length))]));
const line = (r) => `| ${cols.map((c) => String(r[c]).padEnd(width[c])).join(' | ')} |`;
console.log(line(head));
console.log(`|${cols.map((c) => '-'.repeat(width[c] + 2)).join('|')}|`);
for (const r of rows) console.log(line(r));
process.exit(rows.some((r) => r.measured === 'no figure') ? 1 : 0);
