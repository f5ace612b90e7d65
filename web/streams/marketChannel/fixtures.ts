// Market records for the mapping tests, built by the catalogue's own
// builders: a two-runner binary, a three-way match, an outright and a
// market whose runners carry no routes. Everything is frozen, so a test
// fails at once if the mapping writes into its inputs.

import { buildBinaryMarket, buildMatchOddsMarket, buildOutrightMarket, buildSingleMarket } from '../catalogue/builders';
import { mainEvent } from '../catalogue/fixtures/football';
import { fixture, yesNo } from '../catalogue/fixtures/markets';
import { leagueWinner } from '../catalogue/fixtures/outright';
import { tennisMatch } from '../catalogue/fixtures/tennis';
import type { DisplayMarket, GammaMarket } from '../catalogue/types';

export function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const inner of Object.values(value)) deepFreeze(inner);
  }
  return value;
}

function built(market: DisplayMarket | null): DisplayMarket {
  if (!market) throw new Error('fixture market was not built');
  return market;
}

/** Tokens "tmatch-y" (Sinner, the "yes" runner) and "tmatch-n" (Alcaraz). */
export const binary = deepFreeze(built(buildBinaryMarket(tennisMatch, (tennisMatch.markets as GammaMarket[])[0])));

/** Key "100::match_odds"; conditions home, draw, away; runners "home-y", "draw-y", "away-y". */
export const threeWay = deepFreeze(built(buildMatchOddsMarket(mainEvent)));

/** Key "300::outright"; runners "liv-y", "ars-y", "mci-y", "oth1-y", "oth2-y". */
export const outright = deepFreeze(built(buildOutrightMarket(leagueWinner)));

const plain = built(
  buildSingleMarket(
    fixture('Golden Boot', []),
    yesNo('boot', { outcomes: '["Kane","Haaland","Mbappe"]', clobTokenIds: '["boot-1","boot-2","boot-3"]' }),
  ),
);
/** One runner per token, named by the token, without routes. */
export const routeLess = deepFreeze({
  ...plain,
  runners: plain.tokenIds.map((token) => ({ id: token, selectionId: token })),
}) as unknown as DisplayMarket;

export const activeMarkets = deepFreeze({
  [binary.marketId]: binary,
  [threeWay.marketId]: threeWay,
  [outright.marketId]: outright,
  [routeLess.marketId]: routeLess,
});

/** A stream line as the back end sends it: compact JSON with the stream and channel in front. */
export function line(message: Record<string, unknown>, channel = 'market'): string {
  return JSON.stringify({ _channel: channel, _stream: 'ridivedaza', ...message });
}
