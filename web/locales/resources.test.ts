import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

import en from './en.json';
import es from './es.json';
import it_ from './it.json';
import pt from './pt.json';

const BUNDLES: Record<string, unknown> = { en, pt, it: it_, es };

const KEYS = readFileSync(new URL('./keys.txt', import.meta.url), 'utf8')
  .split('\n')
  .map((line) => line.trim())
  .filter(Boolean);

const PLACEHOLDER_NAMES = new Set(
  (
    'address age amount back balance change close code coin count country date down email error expected ' +
    'format found from ip label lay level max min minutes n name orders outcome pct placed pnl price range ' +
    'reason rebate runner seconds shares shortcut target ticker time to total trades up usd value what when'
  ).split(' '),
);

/** Every leaf of a bundle by its dotted key; a list stays whole. */
function leaves(node: unknown, prefix = '', out = new Map<string, unknown>()): Map<string, unknown> {
  if (node !== null && typeof node === 'object' && !Array.isArray(node)) {
    for (const [name, child] of Object.entries(node)) leaves(child, prefix ? `${prefix}.${name}` : name, out);
  } else {
    out.set(prefix, node);
  }
  return out;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? (value as string[]) : [value as string];
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(.*?)\}\}/g)].map((m) => m[1] ?? '').sort();
}

const FLAT = Object.fromEntries(Object.entries(BUNDLES).map(([code, bundle]) => [code, leaves(bundle)]));
const english = FLAT.en!;

describe.each(Object.keys(BUNDLES))('the %s bundle', (code) => {
  const flat = FLAT[code]!;

  it('holds exactly the listed keys, each a text (the loading lines a list of texts)', () => {
    expect([...flat.keys()].sort()).toEqual([...KEYS].sort());
    for (const [key, value] of flat) {
      const ok =
        key === 'loadingMessages'
          ? Array.isArray(value) && value.every((line) => typeof line === 'string' && line.length > 0)
          : typeof value === 'string' && value.length > 0;
      expect(ok, key).toBe(true);
    }
  });

  it('uses the placeholders of the English text, only listed names, and no broken braces', () => {
    for (const [key, value] of flat) {
      for (const text of texts(value)) {
        expect(text.replace(/\{\{[a-z]+\}\}/gi, ''), `${key}: ${text}`).not.toMatch(/\{\{|\}\}/);
        for (const name of placeholders(text)) expect(PLACEHOLDER_NAMES.has(name), `${key}: ${name}`).toBe(true);
      }
      if (key !== 'loadingMessages') {
        expect(placeholders(value as string), key).toEqual(placeholders(english.get(key) as string));
      }
    }
  });

  it('names the product Zentavrill and never uses plural-form keys', () => {
    for (const key of flat.keys()) expect(key).not.toMatch(/_(zero|one|two|few|many|other|plural|\d+)$/);
    expect(flat.get('settings.customSounds.errorInternal')).toMatch(/Zentavrill/);
    expect(flat.get('identity.emailError.no_backend')).toMatch(/Zentavrill/);
  });
});

describe('the loading lines', () => {
  it.each([
    ['en', 25],
    ['pt', 25],
    ['it', 26],
    ['es', 25],
  ])('%s has %i lines, none repeated', (code, count) => {
    const lines = FLAT[code]!.get('loadingMessages') as string[];
    expect(lines).toHaveLength(count);
    expect(new Set(lines).size).toBe(count);
  });

  it('start with the English line the overlay is known by', () => {
    expect((english.get('loadingMessages') as string[])[0]).toBe('Placing bets on how long this will take...');
  });
});

describe('English texts quoted where they are shown', () => {
  it.each([
    ['settings.customSounds.limits', 'MP3, WAV, M4A or FLAC · up to 8 seconds · up to 512 KB · 10 sounds'],
    ['settings.customSounds.removedUsed', 'Removed “{{name}}” — {{count}} events reset'],
    ['settings.presets.add', 'Add {{what}}'],
    ['rail.stakeCount', '{{n}} of {{max}} stake buttons'],
    ['crypto.priceView.standard', 'Standard ({{format}})'],
    ['settings.shortcutsActive', 'Enable shortcuts (This affects only the active market)'],
    ['settings.toggleLadderTickStructure', 'Toggle Ladder Tick Structure (fine / 99)'],
    ['account.identityHide', 'Click to hide your name'],
    ['identity.emailError.generic', 'Could not save that address.'],
    ['identity.emailError.no_backend', 'This build cannot reach the Zentavrill API.'],
    ['pmStatus.label.bookDelayed', 'Order book · Delayed'],
    ['pmStatus.text.maintenanceLater', 'Planned for {{when}}. New orders will pause while it runs.'],
    ['market.sweepProtection.firedLay', 'Sweep Protection cancelled Lay orders on {{runner}}'],
  ])('%s', (key, text) => {
    expect(english.get(key)).toBe(text);
  });
});
