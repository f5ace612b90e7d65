import { describe, expect, it } from 'vitest';

import { resolveRelayerRoute, type RelayerRouteInput } from './routes';

describe('resolveRelayerRoute', () => {
  const cases: [string, RelayerRouteInput, string][] = [
    ['shared with a working key', { mode: 'shared', hasKey: true }, 'shared'],
    ['shared with a working key, region restricted', { mode: 'shared', hasKey: true, preferKey: true }, 'own'],
    ['preferKey with a refused key', { mode: 'shared', hasKey: true, keyRefused: true, preferKey: true }, 'shared'],
    ['own with a refused key', { mode: 'own', hasKey: true, keyRefused: true }, 'shared'],
    ['own with a key', { mode: 'own', hasKey: true }, 'own'],
    ['own, key not known yet', { mode: 'own', hasKey: null }, 'own'],
    ['own without a key', { mode: 'own', hasKey: false }, 'shared'],
    ['a missing mode counts as shared', { mode: undefined, hasKey: true }, 'shared'],
    ['an unknown mode counts as shared', { mode: 'OWN', hasKey: null }, 'shared'],
    ['no shared: own, key not known', { mode: 'own', hasKey: null, sharedAllowed: false }, 'own'],
    ['no shared: a working key in shared mode', { mode: 'shared', hasKey: true, sharedAllowed: false }, 'own'],
    ['no shared: a refused key', { mode: 'own', hasKey: true, keyRefused: true, sharedAllowed: false }, 'none'],
    ['no shared: no key', { mode: 'own', hasKey: false, sharedAllowed: false }, 'none'],
    ['no shared: shared mode, key not known', { mode: 'shared', hasKey: null, sharedAllowed: false }, 'none'],
  ];
  it.each(cases)('%s', (_name, input, route) => expect(resolveRelayerRoute(input)).toBe(route));
});
