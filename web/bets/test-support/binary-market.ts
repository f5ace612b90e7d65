// A two-runner binary as the market model holds it: the first runner backs
// the yes token and lays with the no token, the second the other way round.

import type { SnapshotMarket } from '../rest-snapshot';

type Runner = NonNullable<SnapshotMarket['runners']>[number];

export function binaryMarket({
  marketId,
  conditionId,
  yes,
  no,
  runners = [],
  ...rest
}: Partial<SnapshotMarket> & { yes: string; no: string; runners?: Partial<Runner>[] }): SnapshotMarket {
  return {
    marketId,
    conditionId,
    ...rest,
    runners: [
      {
        selectionId: yes,
        backRoute: { tokenId: yes, routeType: 'yes_token' },
        layRoute: { tokenId: no, routeType: 'no_token' },
        ...(runners[0] ?? {}),
      },
      {
        selectionId: no,
        backRoute: { tokenId: no, routeType: 'yes_token' },
        layRoute: { tokenId: yes, routeType: 'no_token' },
        ...(runners[1] ?? {}),
      },
    ],
  };
}
