// The simulator's refusal presets (tools/exchange-sim/refusals.json) are the
// answers the order road must tell apart. Each is read here the way the CLOB
// client reads a failed answer (the error text, else the page, else
// "status code N", with the status and the body kept) and must classify as
// the preset says.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { classifyOrderError } from './status-codes';

interface Preset {
  name: string;
  status: number;
  body: unknown;
  expectCode: string;
}

const presetsPath = fileURLToPath(new URL('../../tools/exchange-sim/refusals.json', import.meta.url));
const presets = (JSON.parse(readFileSync(presetsPath, 'utf8')) as { presets: Preset[] }).presets;

function clientError({ status, body }: Preset): Error & { status: number; data: unknown } {
  const bag = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : undefined;
  const text =
    typeof bag?.error === 'string'
      ? bag.error
      : typeof body === 'string' && body !== ''
        ? body
        : `status code ${status}`;
  return Object.assign(new Error(text), { status, data: body });
}

describe('refusal presets of the exchange simulator', () => {
  it('has presets with distinct names', () => {
    expect(new Set(presets.map((p) => p.name)).size).toBe(presets.length);
  });

  it.each(presets.map((p) => [p.name, p] as const))('%s classifies as its expectCode', (_name, preset) => {
    expect(classifyOrderError(clientError(preset))?.code).toBe(preset.expectCode);
  });
});
