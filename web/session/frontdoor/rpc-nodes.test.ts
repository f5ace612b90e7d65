import { describe, expect, it } from 'vitest';

import { COOL_DOWN_MS, FAILURE_MARK_MS, createRpcNodes } from './rpc-nodes';

describe('rpc nodes', () => {
  it('puts the build node first, drops repeats and blanks', () => {
    const nodes = createRpcNodes({ override: 'https://b', publicNodes: ['https://a', 'https://b', '', 'https://c'] });
    expect(nodes.ordered()).toEqual(['https://b', 'https://a', 'https://c']);
    expect(createRpcNodes({ override: undefined, publicNodes: ['https://a'] }).ordered()).toEqual(['https://a']);
  });

  it('sends a failed node to the back for five minutes, and back in place once cleared or expired', () => {
    let now = 0;
    const nodes = createRpcNodes({ publicNodes: ['https://a', 'https://b', 'https://c'], now: () => now });
    nodes.markFailed('https://a');
    nodes.markFailed('https://b');
    expect(nodes.ordered()).toEqual(['https://c', 'https://a', 'https://b']);
    nodes.clearFailure('https://b');
    expect(nodes.ordered()).toEqual(['https://b', 'https://c', 'https://a']);
    now = FAILURE_MARK_MS;
    expect(nodes.ordered()).toEqual(['https://a', 'https://b', 'https://c']);
  });

  it('keeps a cooled node out for one minute only', () => {
    let now = 1_000;
    const nodes = createRpcNodes({ publicNodes: ['https://a'], now: () => now });
    expect(nodes.isCoolingDown('https://a')).toBe(false);
    nodes.coolDown('https://a');
    now += COOL_DOWN_MS - 1;
    expect(nodes.isCoolingDown('https://a')).toBe(true);
    now += 1;
    expect(nodes.isCoolingDown('https://a')).toBe(false);
  });
});
