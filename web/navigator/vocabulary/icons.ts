// Icons and emoji of the exchange-style market model: event types (by the
// exchange's numeric sport id), competition groups and market types. Loaded on
// demand by the pages that show them; the navigator does not import it.

import { groupRows } from './icon-groups';

export interface EventTypeIcon {
  readonly src: string | null;
  readonly emoji: string | null;
  readonly name: string;
}

export interface GroupIcon {
  readonly name: string;
  readonly emoji: string;
}

export interface MarketIcon {
  readonly src: null;
  readonly emoji: string;
}

export interface IconTable {
  readonly EVENT_TYPE: ReadonlyMap<number, EventTypeIcon>;
  readonly GROUP: ReadonlyMap<number, GroupIcon>;
  readonly MARKET: ReadonlyMap<string, MarketIcon>;
}

export type IconType = 'EVENT_TYPE' | 'GROUP' | 'MARKET';

export interface IconQuery {
  type?: unknown;
  id?: unknown;
  name?: unknown;
  marketType?: unknown;
}

export interface IconResult {
  readonly src: string | null;
  readonly emoji: string;
  readonly name?: string;
}

export const EVENT_TYPE_FALLBACK_EMOJI = '📅';

const images = import.meta.glob<string>('../../assets/sport-icons/*.svg', {
  eager: true,
  query: '?url',
  import: 'default',
});

function image(file: string): string | null {
  return images[`../../assets/sport-icons/${file}.svg`] ?? null;
}

// id, name, image file or null, emoji or null
const eventTypeRows: readonly (readonly [number, string, string | null, string | null])[] = [
  [1, 'soccer', 'soccer', '⚽'],
  [2, 'tennis', 'tennis', '🎾'],
  [3, 'golf', 'golf', '⛳'],
  [5, 'rugbyUnion', 'rugby', '🏉'],
  [7, 'horseRacing', 'horse-racing', '🏇'],
  [8, 'motorSport', 'motor-sport', '🏎️'],
  [9, 'soccer', 'soccer', '⚽'],
  [11, 'cycling', 'cycling', '🚴'],
  [12, 'rowing', 'rowing', '🚣'],
  [1477, 'rugbyLeague', 'rugby', '🏉'],
  [3988, 'athletics', 'athletics', '🏃'],
  [6423, 'americanFootball', 'american-football', '🏈'],
  [7511, 'baseball', 'baseball', '⚾'],
  [7522, 'basketball', 'basketball', '🏀'],
  [7523, 'hockey', 'hockey', '🏑'],
  [7524, 'iceHockey', 'ice-hockey', '🏒'],
  [7525, 'sumoWrestling', 'sumo', '🤼'],
  [61420, 'australianRules', 'australian-rules', null],
  [66598, 'gaelicFootball', 'gaelic-football', null],
  [66599, 'hurling', 'hurling', null],
  [451485, 'winterSports', 'winter-sports', '⛷️'],
  [468328, 'handball', 'handball', '🤾'],
  [606611, 'netball', 'netball', null],
  [620576, 'swimming', 'swimming', '🏊'],
  [627555, 'badminton', 'badminton', '🏸'],
  [998916, 'yachting', 'yachting', null],
  [998917, 'volleyball', 'volleyball', '🏐'],
  [998918, 'bowls', 'bowls', null],
  [998919, 'bandy', 'bandy', null],
  [998920, 'floorball', 'floorball', null],
  [1564529, 'soccerEuro2004', 'soccer', null],
  [2593174, 'tableTennis', 'table-tennis', '🏓'],
  [2872194, 'beachVolleyball', 'beach-volleyball', null],
  [2901849, 'waterPolo', 'water-polo', '🤽'],
  [2977000, 'polo', 'polo', null],
  [3130721, 'rollerHockey', 'roller-hockey', null],
  [4609466, 'squash', 'squash', null],
  [4968929, 'combatSports', 'combat-sports', null],
  [5412697, 'pelota', 'pelota', null],
  [10390264, 'tenPinBowling', 'bowls', '🎳'],
  [15826206, 'futsal', 'futsal', null],
  [18643353, 'equestrian', 'horse-racing', null],
  [26397698, 'horseRacingVirtual', 'horse-racing', null],
  [27065662, 'triathlon', 'triathlon', null],
  [27485048, 'wrestling', 'wrestling', '🤼'],
  [27610231, 'gAAHurling', 'hurling', null],
  [28347302, 'gymnastics', 'gymnastics', '🤸'],
  [28361979, 'beachSoccer', 'beach-soccer', null],
  [28361982, 'weightlifting', 'weightlifting', '🏋️'],
  [28361990, 'freestyleSkiing', 'winter-sports', '⛷️'],
  [28361992, 'speedSkating', 'speed-skating', null],
  [4, 'cricket', null, '🏏'],
  [6, 'boxing', null, '🥊'],
  [3503, 'darts', null, '🎯'],
  [136332, 'chess', null, '♟️'],
  [2872196, 'canoeing', null, '🛶'],
  [3088925, 'fishing', null, '🎣'],
  [4726642, 'surfing', null, '🏄'],
  [27454571, 'eSports', null, '🎮'],
  [27610222, 'uFC', null, '🥋'],
  [27829360, 'mMAUFC', null, '🥋'],
  [28347304, 'music', null, '🎵'],
  [4339, 'greyhoundRacing', null, '🐕'],
  [6231, 'financialBets', null, '💹'],
  [6422, 'snooker', null, '🎱'],
  [72382, 'pool', null, '🎱'],
  [141540, 'winterOlympics2022', null, '🏅'],
  [256284, 'trotting', null, '🐎'],
  [315220, 'poker', null, '🃏'],
  [982477, 'bridge', null, '🃏'],
  [1444073, 'exchangePoker', null, '🃏'],
  [1444076, 'exchangeBlackjack', null, '🃏'],
  [1444085, 'exchangeBaccarat', null, '🃏'],
  [1444092, 'exchangeHiLo', null, '🃏'],
  [1444099, 'exchangeOmahaHi', null, '🃏'],
  [1444115, 'exchangeCardRacing', null, '🃏'],
  [1444120, 'casino', null, '🎰'],
  [1444130, 'exchangeRoulette', null, '🎰'],
  [2378961, 'politics', null, '🗳️'],
  [10271443, 'exchangeCasino', null, '🎰'],
  [26420387, 'mixedMartialArts', null, '🥋'],
  [27105927, 'winterOlympics2018', null, '🏅'],
  [28347303, 'tVSpecials', null, '📺'],
  [28361978, 'lotterySpecials', null, '🎟️'],
  [28361980, 'hollywood', null, '🎬'],
  [28361984, 'skiJumping', null, '🎿'],
  [28361987, 'alpineSkiing', null, '⛷️'],
];

const marketEmoji: readonly (readonly [string, string])[] = [
  ['MATCH_ODDS', '🔥'],
  ['MONEY_LINE', '🔥'],
  ['CORRECT_SCORE', '🎯'],
  ['ALT_TOTAL_GOALS', '🪤'],
  ['WIN', '🏆'],
  ['WINNER', '🏆'],
  ['OUTRIGHT_WINNER', '🏆'],
  ['GROUP_WINNER', '🏆'],
  ['SERIES_WINNER', '🏆'],
  ['SET_WINNER', '🏅'],
  ['MAP_WINNER', '🥇'],
  ['SPECIAL', '🎁'],
  ['PENALTY_TAKEN', '🥅'],
];

function range(from: number, to: number, step = 1): number[] {
  const out: number[] = [];
  for (let n = from; n <= to; n += step) out.push(n);
  return out;
}

const two = (n: number): string => String(n).padStart(2, '0');

const plainMarketCodes: readonly string[] = [
  ...range(5, 85, 10).map((n) => `OVER_UNDER_${two(n)}`),
  ...[5, 15, 25].map((n) => `FIRST_HALF_GOALS_${two(n)}`),
  ...range(1, 3).map((n) => `TEAM_A_${n}`),
  ...range(1, 3).map((n) => `TEAM_B_${n}`),
  ...range(1, 5).flatMap((set) => range(1, 13).map((game) => `GAME_BY_GAME_${two(set)}_${two(game)}`)),
  ...`ASIAN_HANDICAP BOTH_TEAMS_TO_SCORE HALF_TIME_FULL_TIME DRAW_NO_BET DOUBLE_CHANCE HALF_TIME
    HALF_TIME_SCORE PLACE HANDICAP MATCH_ODDS_AND_BTTS MATCH_ODDS_AND_OU_25 MATCH_ODDS_AND_OU_35
    ODD_OR_EVEN TEAM_A_WIN_TO_NIL TEAM_B_WIN_TO_NIL FORECAST REV_FORECAST COMBINED_TOTAL
    OTHER_PLACE SET_BETTING ANTEPOST_WIN NONSPORT BOOKING_ODDS OVER_UNDER_85_CORNR
    OVER_UNDER_105_CORNR SENDING_OFF CORNER_ODDS CORNER_MATCH_BET TO_SCORE EACH_WAY
    FIRST_GOAL_SCORER TO_SCORE_HATTRICK TO_SCORE_2_OR_MORE SHOWN_A_CARD UNDIFFERENTIATED
    TOTAL_POINTS_LINE INNINGS_RUNS NUMBER_OF_SETS PLAYER_A_WIN_A_SET PLAYER_B_WIN_A_SET
    1ST_INNINGS_RUNS 2ND_INNINGS_RUNS 1ST_INNINGS_RUNS_A 1ST_INNINGS_RUNS_B UNUSED
    SET_CORRECT_SCORE WINNING_MARGIN TOURNAMENT_WINNER CORRECT_SCORE2 ROUND_BETTING
    METHOD_OF_VICTORY TOP_N_FINISH HALF_MATCH_ODDS QUARTER_MATCH_ODDS TIED_MATCH COMPLETED_MATCH
    MATCH_ODDS_LO_TIE RT_MATCH_ODDS 1ST_HALF_MONEYLINE TO_QUALIFY SCORE_CAST OVER_UNDER_25_CARDS
    OVER_UNDER_35_CARDS`.split(/\s+/),
  ...range(1, 3).map((n) => `SHOTS_ON_TARGET_P${n}`),
  ...[5, 15, 25].map((n) => `TEAM_A_OVER_UNDER_${two(n)}`),
  ...[5, 15, 25].map((n) => `TEAM_B_OVER_UNDER_${two(n)}`),
  ...`MATCH_SHOTS_TARGET MATCH_SHOTS ANYTIME_ASSIST 1_INNING_6_OVR_LINE 1_INNING_10_OVR_LINE
    1_INNING_15_OVR_LINE 1_INNING_20_OVR_LINE 2_INNING_6_OVR_LINE 2_INNING_10_OVR_LINE
    2_INNING_15_OVR_LINE 1_INNINGS_RUNS_LINE 2_INNINGS_RUNS_LINE TOURN_MATCHBET_NOTIE
    MATCH_ODDS_UNMANAGED GO_THE_DISTANCE SEASON_SPECIALS THREE_BALLS FIRST_TRY_SCORER TOP_BATSMAN
    TO_WIN_THE_TOSS TO_SCORE_A_TRY TOP_GOALSCORER MATCH_BET TEST_MATCH_END TO_REACH_FINAL
    TO_REACH_SEMIS TO_REACH_QUARTERS SPECIALS_NEXT_MGR FIRST_SCORING_PLAY TOTAL_MATCH_POINTS
    QUALIFYING_WINNER DAILY_GOALS DAILY_WIN_DIST DAILY_SPECIALS WINNING_NATIONALITY STEWARDS
    ROCK_BOTTOM TRAP_CHALLENGE ROUND_LEADER FASTEST_LAP POINTS_FINISH TO_BE_CLASSIFIED SAFETY_CAR
    PRACTICE_SESSIONS`.split(/\s+/),
].filter((code) => code !== '');

export const iconTable: IconTable = Object.freeze({
  EVENT_TYPE: new Map(
    eventTypeRows.map(([id, name, file, emoji]) => [
      id,
      Object.freeze({ src: file === null ? null : image(file), emoji, name }),
    ]),
  ),
  GROUP: new Map(
    groupRows.flatMap((row) =>
      row.id === null ? [] : [[row.id, Object.freeze({ name: row.name, emoji: row.emoji })] as const],
    ),
  ),
  MARKET: new Map<string, MarketIcon>([
    ...marketEmoji.map(([code, emoji]) => [code, Object.freeze({ src: null, emoji })] as const),
    ...plainMarketCodes.map((code) => [code, Object.freeze({ src: null, emoji: '' })] as const),
  ]),
});

function numericId(id: unknown): number | null {
  if (typeof id === 'number') return Number.isSafeInteger(id) ? id : null;
  if (typeof id === 'string' && /^\d+$/.test(id.trim())) return Number(id.trim());
  return null;
}

function rowOf<T>(map: ReadonlyMap<number, T>, id: unknown): T | undefined {
  const key = numericId(id);
  return key === null ? undefined : map.get(key);
}

/** The icon of an event type, group or market type, with a fall-back for unknown ones. */
export function getIcon(query: IconQuery | null | undefined): IconResult {
  switch (query?.type) {
    case 'EVENT_TYPE': {
      const row = rowOf(iconTable.EVENT_TYPE, query.id);
      return row
        ? { src: row.src, emoji: row.emoji ?? '', name: row.name }
        : { src: null, emoji: EVENT_TYPE_FALLBACK_EMOJI };
    }
    case 'GROUP': {
      const row = rowOf(iconTable.GROUP, query.id);
      return row ? { src: null, emoji: row.emoji, name: row.name } : { src: null, emoji: '' };
    }
    case 'MARKET': {
      const row = typeof query.marketType === 'string' ? iconTable.MARKET.get(query.marketType) : undefined;
      return row ?? { src: null, emoji: '' };
    }
    default:
      return { src: null, emoji: '' };
  }
}
