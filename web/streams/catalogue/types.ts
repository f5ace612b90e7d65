// Shapes of the gamma catalogue as read here and of the exchange-style
// display markets built from it. Gamma records pass through untouched, so
// their types keep an index signature for the fields this module never reads.

export interface GammaMarket {
  conditionId?: unknown;
  market?: unknown;
  id?: unknown;
  question?: unknown;
  groupItemTitle?: unknown;
  title?: unknown;
  outcomes?: unknown;
  outcomePrices?: unknown;
  clobTokenIds?: unknown;
  tokenIds?: unknown;
  sportsMarketType?: unknown;
  active?: unknown;
  closed?: unknown;
  enableOrderBook?: unknown;
  negRisk?: unknown;
  version?: unknown;
  volume?: unknown;
  volumeNum?: unknown;
  liquidity?: unknown;
  liquidityNum?: unknown;
  orderPriceMinTickSize?: unknown;
  startDate?: unknown;
  endDate?: unknown;
  description?: unknown;
  marketType?: unknown;
  [field: string]: unknown;
}

export interface GammaEvent {
  id?: unknown;
  title?: unknown;
  slug?: unknown;
  startDate?: unknown;
  endDate?: unknown;
  startTime?: unknown;
  active?: unknown;
  closed?: unknown;
  negRisk?: unknown;
  volume?: unknown;
  volumeNum?: unknown;
  volume24hr?: unknown;
  liquidity?: unknown;
  countryCode?: unknown;
  timezone?: unknown;
  markets?: unknown;
  gameId?: unknown;
  sport?: unknown;
  teams?: unknown;
  live?: unknown;
  ended?: unknown;
  score?: unknown;
  period?: unknown;
  elapsed?: unknown;
  seriesSlug?: unknown;
  sourceEventIds?: unknown;
  [field: string]: unknown;
}

export type MarketType =
  | 'MATCH_ODDS'
  | 'TO_ADVANCE'
  | 'TO_QUALIFY'
  | 'SPREAD'
  | 'OVER_UNDER'
  | 'BOTH_TEAMS_TO_SCORE'
  | 'CORRECT_SCORE'
  | 'PLAYER_PROP'
  | 'SPECIAL'
  | 'OTHER'
  | 'FIRST_HALF'
  | 'SECOND_HALF';

export type DisplayKind = 'binary_two_runner' | 'match_odds_3way' | 'outright_nway';

export type RouteType = 'yes_token' | 'no_token';

export interface RunnerRoute {
  readonly tokenId: string;
  readonly routeType: RouteType;
}

export type QuestionSide = 'yes' | 'no' | 'same_runner' | null;

export interface DisplayMarketRunner {
  readonly id: string;
  readonly selectionId: string;
  readonly runnerName: string;
  readonly sortPriority: number;
  readonly status: 'ACTIVE';
  readonly backRoute: RunnerRoute;
  readonly layRoute: RunnerRoute;
  readonly canonicalQuestionSide: QuestionSide;
  readonly routeTokenIds: readonly string[];
  readonly conditionId?: string;
  readonly tickSize?: number;
}

export interface SourceMarketSummary {
  readonly conditionId: string;
  readonly clobTokenIds: readonly string[];
  readonly question: string;
  readonly groupItemTitle: string;
  readonly outcomes: readonly unknown[];
  readonly outcomePrices: readonly unknown[];
}

export interface SportsTeam {
  readonly name: string | null;
  readonly abbreviation: string | null;
  readonly alias: string | null;
  readonly league: string | null;
  readonly logo: string | null;
  readonly color: string | null;
  readonly ordering: string | null;
}

export interface EventSports {
  readonly gameId: string;
  readonly league: string | null;
  readonly live: boolean;
  readonly ended: boolean;
  readonly score: string | null;
  readonly period: string | null;
  readonly elapsed: string | null;
  readonly startTime: string | null;
  readonly seriesSlug: string | null;
  readonly teams: readonly SportsTeam[];
  /** The ids of the event's tags, when it has any: a league the client does not know is told by them. */
  readonly tagIds?: readonly string[];
}

export interface DisplayEvent {
  readonly id: string;
  readonly name: string;
  readonly slug: unknown;
  readonly countryCode: unknown;
  readonly openDate: unknown;
  readonly timezone: unknown;
  readonly sourceEventIds: readonly string[];
  readonly sports: EventSports | null;
}

export interface DisplayMarket {
  id: string;
  marketId: string;
  conditionId: string;
  sourceConditionIds: string[];
  tokenIds: string[];
  clobTokenIds: string[];
  marketName: string;
  name: string;
  marketStartTime: unknown;
  totalMatched: number;
  status: 'OPEN' | 'CLOSED';
  inPlay: false;
  active: boolean;
  sourceEventIds: string[];
  description: Record<string, unknown>;
  marketSortPriority: number;
  event: DisplayEvent;
  marketType?: unknown;
  displayKind?: DisplayKind;
  negRisk?: unknown;
  negRiskVersion?: string | null;
  questionTokenIds?: { yes: string | undefined; no: string | undefined };
  runners: DisplayMarketRunner[];
  sourceMarkets?: SourceMarketSummary[];
  [field: string]: unknown;
}

export interface MarketClassification {
  readonly marketName: string;
  readonly marketType: MarketType | string;
  readonly runnerNames: readonly string[];
}
