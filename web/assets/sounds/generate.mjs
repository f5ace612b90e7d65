// Synthesises the built-in event sounds: short tones made of decaying sine
// partials. Writes the WAV files directly and encodes the MP3 ones with lame
// (only needed when a sound changes; the files are committed).
//
//   node web/assets/sounds/generate.mjs

import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const RATE = 22050;

/**
 * A note: start (s), frequency (Hz), length (s), level, decay rate, overtones
 * [ratio, level], and a pitch bend: the frequency is multiplied by 2^(bend·t).
 */
const note = (at, freq, length, level = 0.5, decay = 6, partials = [[1, 1]], bend = 0) => ({
  at,
  freq,
  length,
  level,
  decay,
  partials,
  bend,
});

const BELL = [
  [1, 1],
  [2.76, 0.3],
  [5.4, 0.12],
];
const WOOD = [
  [1, 1],
  [4, 0.25],
  [10, 0.05],
];
const SOFT = [
  [1, 1],
  [2, 0.2],
];

const SOUNDS = {
  chime: { kind: 'wav', notes: [note(0, 1046.5, 0.9, 0.45, 4, BELL), note(0.12, 1568, 0.8, 0.35, 4, BELL)] },
  ding: { kind: 'wav', notes: [note(0, 1318.5, 0.8, 0.5, 5, BELL)] },
  'ding-dong': { kind: 'wav', notes: [note(0, 987.8, 0.5, 0.5, 4, BELL), note(0.4, 784, 0.7, 0.5, 4, BELL)] },
  marimba: {
    kind: 'wav',
    notes: [
      note(0, 523.3, 0.4, 0.55, 12, WOOD),
      note(0.12, 659.3, 0.4, 0.5, 12, WOOD),
      note(0.24, 784, 0.5, 0.5, 10, WOOD),
    ],
  },
  pop: { kind: 'wav', notes: [note(0, 600, 0.12, 0.6, 40, SOFT, 2.2)] },
  alert: {
    kind: 'wav',
    notes: [note(0, 880, 0.15, 0.4, 3, SOFT), note(0.2, 880, 0.15, 0.4, 3, SOFT), note(0.4, 880, 0.15, 0.4, 3, SOFT)],
  },
  coin: { kind: 'wav', notes: [note(0, 987.8, 0.08, 0.4, 2, SOFT), note(0.08, 1318.5, 0.5, 0.4, 7, SOFT)] },
  'cash-register': {
    kind: 'wav',
    notes: [
      note(0, 2093, 0.6, 0.35, 6, BELL),
      note(0.05, 2637, 0.55, 0.3, 6, BELL),
      note(0.1, 3136, 0.5, 0.25, 6, BELL),
    ],
  },
  'bet-matched': { kind: 'mp3', notes: [note(0, 784, 0.25, 0.5, 8, BELL), note(0.1, 1174.7, 0.5, 0.5, 6, BELL)] },
  'bet-placed': { kind: 'mp3', notes: [note(0, 659.3, 0.35, 0.5, 10, WOOD)] },
  'market-live': {
    kind: 'mp3',
    notes: [
      note(0, 523.3, 0.3, 0.45, 5, SOFT),
      note(0.15, 659.3, 0.3, 0.45, 5, SOFT),
      note(0.3, 784, 0.6, 0.45, 4, SOFT),
    ],
  },
  'market-suspended': {
    kind: 'mp3',
    notes: [note(0, 659.3, 0.3, 0.45, 5, SOFT), note(0.2, 493.9, 0.6, 0.45, 4, SOFT)],
  },
  'market-closed': {
    kind: 'mp3',
    notes: [
      note(0, 784, 0.3, 0.45, 5, SOFT),
      note(0.15, 659.3, 0.3, 0.45, 5, SOFT),
      note(0.3, 523.3, 0.7, 0.45, 4, SOFT),
    ],
  },
  'cancel-1': { kind: 'mp3', notes: [note(0, 440, 0.3, 0.5, 10, SOFT, -0.8)] },
  'cancel-2': { kind: 'mp3', notes: [note(0, 587.3, 0.18, 0.45, 9, WOOD), note(0.14, 440, 0.3, 0.45, 9, WOOD)] },
  'cancel-3': { kind: 'mp3', notes: [note(0, 349.2, 0.35, 0.5, 8, SOFT)] },
  'cancel-4': { kind: 'mp3', notes: [note(0, 523.3, 0.1, 0.4, 20, SOFT), note(0.1, 392, 0.25, 0.4, 12, SOFT)] },
};

function render(notes) {
  const end = Math.max(...notes.map((n) => n.at + n.length)) + 0.05;
  const samples = new Float64Array(Math.ceil(end * RATE));
  for (const n of notes) {
    const bend = n.bend;
    const start = Math.round(n.at * RATE);
    const count = Math.round(n.length * RATE);
    const attack = Math.round(0.004 * RATE);
    const release = Math.round(0.02 * RATE);
    const phases = n.partials.map(() => 0);
    for (let i = 0; i < count; i++) {
      const t = i / RATE;
      const freq = n.freq * 2 ** (bend * t);
      let envelope = n.level * Math.exp(-n.decay * t);
      if (i < attack) envelope *= i / attack;
      if (i > count - release) envelope *= (count - i) / release;
      let value = 0;
      n.partials.forEach(([ratio, level], p) => {
        phases[p] += (2 * Math.PI * freq * ratio) / RATE;
        value += level * Math.sin(phases[p]);
      });
      samples[start + i] += envelope * value;
    }
  }
  return samples;
}

function wavOf(samples) {
  const data = Buffer.alloc(samples.length * 2);
  const peak = Math.max(1, ...samples.map(Math.abs));
  samples.forEach((s, i) => data.writeInt16LE(Math.round((s / peak) * 0.9 * 32767), i * 2));
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVE', 8);
  head.write('fmt ', 12);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

for (const [name, { kind, notes }] of Object.entries(SOUNDS)) {
  const wav = wavOf(render(notes));
  const file = join(here, `${name}.${kind}`);
  if (kind === 'wav') writeFileSync(file, wav);
  else writeFileSync(file, execFileSync('lame', ['--quiet', '-m', 'm', '-b', '64', '-', '-'], { input: wav }));
  console.log(file);
}
