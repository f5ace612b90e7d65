import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

import { compareUtf16, layoutKey, screenItemKey, screenSignature, splitLayoutKey } from './slot-keys';

// The back end's tests read the same file, so a text changed there fails both.
const vectorPath = fileURLToPath(new URL('../../../tests/window_slots/slot_key_vectors.json', import.meta.url));

type Num = number | string;
interface Vectors {
  signature: { width: Num; height: Num; scale: Num; text: string }[];
  item_key: { name: string | null; width: Num; height: Num; scale: Num; key: string }[];
  layout_key: { screens: { name: string | null; width: Num; height: Num; scale: Num }[]; key: string }[];
  compare: { a: string; b: string; order: number }[];
  sort: { input: string[]; sorted: string[] }[];
  split: { key: string; items: [string, string][] }[];
}

const vectors = JSON.parse(readFileSync(vectorPath, 'utf8')) as Vectors;

function num(v: Num): number {
  if (typeof v === 'number') return v;
  if (v === 'NaN') return Number.NaN;
  if (v === 'Infinity') return Number.POSITIVE_INFINITY;
  if (v === '-Infinity') return Number.NEGATIVE_INFINITY;
  throw new Error(`not a number: ${v}`);
}

describe('slot_key_vectors.json', () => {
  it.each(vectors.signature)('signature $text', (c) => {
    expect(screenSignature(num(c.width), num(c.height), num(c.scale))).toBe(c.text);
  });

  it.each(vectors.item_key)('item key $key', (c) => {
    const screen = { name: c.name, width: num(c.width), height: num(c.height), scale: num(c.scale) };
    expect(screenItemKey(screen)).toBe(c.key);
  });

  it.each(vectors.layout_key)('layout key "$key"', (c) => {
    const screens = c.screens.map((s) => ({ ...s, width: num(s.width), height: num(s.height), scale: num(s.scale) }));
    expect(layoutKey(screens)).toBe(c.key);
  });

  it.each(vectors.compare)('compare "$a" with "$b"', (c) => {
    expect(compareUtf16(c.a, c.b)).toBe(c.order);
    expect(compareUtf16(c.b, c.a)).toBe(-c.order || 0);
  });

  it.each(vectors.sort)('sort %#', (c) => {
    expect([...c.input].sort(compareUtf16)).toEqual(c.sorted);
  });

  it.each(vectors.split)('split "$key"', (c) => {
    expect(splitLayoutKey(c.key)).toEqual(c.items.map(([name, signature]) => ({ name, signature })));
  });
});
