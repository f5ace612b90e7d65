// The Positions tab's reading against the simulator: the page's account
// service reads the first wallet's positions, and the tab lists what the
// reference shows of them (the seeded redeemable and priced-out ones left out,
// the one without a price kept); a wallet with more pages than the service
// follows gives the tab's "temporarily unavailable" answer, not a part.

import { describe, expect, inject, it } from 'vitest';

import { shownPositionCount } from '../../../tests/reference/account-figures.mjs';
import { serviceOver } from '../statement/sim-account';
import { shownPositions } from './rules';

const sims = inject('sims');
// The demo board's first wallet (the wire vectors' key, trading in its own name).
const WALLET = '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a';
// No scenario wallet: only this suite reads its positions, so its mode touches no other suite.
const DEEP = '0x00000000000000000000000000000000000d0e11';
type Bag = Record<string, unknown>;

describe.skipIf(sims.missing !== null)('positions against the simulator', () => {
  it('lists what the reference shows of the wallet’s positions, and no part of a list too long to read', async () => {
    // The run no other suite trades on, so the wallet's holdings hold still between the two reads.
    const run = sims.modes!;
    const raw = (
      (await (
        await fetch(`${run.data}/v2/positions?user=${WALLET}&filter_type=TOKENS&filter_amount=1&limit=1000`)
      ).json()) as {
        data: Bag[];
      }
    ).data;
    const read = await serviceOver(run.data, WALLET).getPositions();
    expect(read.errored).toBeUndefined();
    const shown = shownPositions([...read]);
    expect(shown).toHaveLength(shownPositionCount(raw));
    const slugs = shown.map((p) => p.slug);
    expect(slugs).toContain('seeded-unpriced');
    expect(slugs).not.toContain('seeded-resolved-winner');
    expect(slugs).not.toContain('seeded-priced-out');
    expect(read.length - shown.length).toBe(2);

    const modes = (body: Bag) =>
      fetch(`${run.control}/modes`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
    expect((await modes({ positions_deep_wallet: DEEP })).status).toBe(200);
    try {
      const deep = await serviceOver(run.data, DEEP).getPositions();
      expect(deep.errored).toBe(true);
      expect([...deep]).toEqual([]);
    } finally {
      await modes({ positions_deep_wallet: '' });
    }
  });
});
