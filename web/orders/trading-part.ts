// The trading part of the interface: the factories of the services a window
// trades through. Each window loads it once, apart from the page's first
// chunk (see services/trading-part-loader.ts); charts and insight windows
// never load it.

import { makePageAccountService } from '../account/funds/page-account';
import type { AccountService, AccountServiceArgs } from '../account/funds/account-service';
import { makeBetRequests } from './bet-requests';
import { makeBetService } from './bet-service/bet-service';
import type { MarketServicePort } from './bet-service/error-report';
import { Howl } from 'howler';

import { makeSoundService, type PlayerClass } from '../settings/sounds/sound-service';
import { makePageMarketService, pageMarketServicePort } from '../streams/pageMarketService';
import { makeMarketRequests } from '../streams/rest';

/** The market service factory's arguments, as the services context passes them. */
export interface MarketServiceInput {
  apiCreds: unknown;
  walletAddress: string | null;
  tradingAuth: unknown;
  currencyCode: string;
  makeMarketRequests: unknown;
  locale: string;
}

/** The parts of a market service the trading services call; the whole service has many more. */
export interface MarketServiceLike {
  openMarketById?: (market: Record<string, unknown>, options?: Record<string, unknown>) => Promise<unknown>;
  [operation: string]: unknown;
}

export interface TradingPart {
  makeBetService: typeof makeBetService;
  makeBetRequests: typeof makeBetRequests;
  /** The window's market service; null only where a part carries none. */
  makeMarketService: (input: MarketServiceInput) => MarketServiceLike | null;
  makeMarketRequests: unknown;
  /** The market module's reject signal and synthetic-line intake, as the bet service calls them. */
  marketServicePort: MarketServicePort;
  /** The signed-in wallet's account reads: funds, statement, positions, trades, tier. */
  makeAccountService: (args: AccountServiceArgs) => AccountService;
  /** Null until the merge service lands in this part. */
  makeMergeService: (input: Record<string, unknown>) => MergeServiceLike | null;
  makeSoundService: (input: { soundLibrary: unknown }) => Record<string, unknown>;
  soundLibrary: unknown;
}

export interface MergeServiceLike {
  enableProtocolV2Trading?: () => Promise<unknown>;
  [operation: string]: unknown;
}

export const tradingPart: TradingPart = Object.freeze({
  makeBetService,
  makeBetRequests,
  makeMarketService: (input: MarketServiceInput) => makePageMarketService(input),
  makeMarketRequests,
  marketServicePort: pageMarketServicePort,
  makeAccountService: makePageAccountService,
  makeMergeService: () => null,
  makeSoundService: (input: { soundLibrary: unknown }) =>
    makeSoundService({ soundLibrary: input.soundLibrary as PlayerClass }),
  soundLibrary: Howl,
});
