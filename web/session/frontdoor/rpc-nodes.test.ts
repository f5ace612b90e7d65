import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

import {
  COOL_DOWN_MS,
  DEFAULT_PUBLIC_NODES,
  FAILURE_MARK_MS,
  createRpcNodes,
  markNodeFailing,
  markNodeHealthy,
  orderedNodes,
} from './rpc-nodes';

// The page policy allows exactly the host table's three chain nodes: a default node
// outside it would be refused by the web view on every read.
const hostTable = readFileSync(
  fileURLToPath(new URL('../../../capabilities/service_hosts.cmake', import.meta.url)),
  'utf8',
);
const policyNodeHosts = [...hostTable.matchAll(/"RPC_\d\|([^|]+)\|/g)].map((m) => m[1]);

describe('rpc nodes', () => {
  it('defaults to the public nodes the page policy lets through', () => {
    expect(policyNodeHosts).toHaveLength(3);
    expect(DEFAULT_PUBLIC_NODES.map((u) => new URL(u).host)).toEqual(policyNodeHosts);
  });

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

describe('orderedNodes over a given list', () => {
  it('asks a node marked failing last for five minutes, then first again', () => {
    let now = 0;
    const nodes = createRpcNodes({ publicNodes: [], now: () => now });
    const list = ['https://a', 'https://b', 'https://a', '', 'https://c'];
    markNodeFailing('https://a', nodes);
    expect(orderedNodes(list, nodes)).toEqual(['https://b', 'https://c', 'https://a']);
    now = FAILURE_MARK_MS - 1;
    expect(orderedNodes(list, nodes)[2]).toBe('https://a');
    now = FAILURE_MARK_MS;
    expect(orderedNodes(list, nodes)).toEqual(['https://a', 'https://b', 'https://c']);
    markNodeFailing('https://b', nodes);
    markNodeHealthy('https://b', nodes);
    expect(orderedNodes(list, nodes)).toEqual(['https://a', 'https://b', 'https://c']);
  });
});
