// The navigator's fixed sports vocabulary: the tables that turn the exchange's
// tags and sport keys into families, leagues and labels, and the pure look-ups
// over them. Table order is meaningful: it decides pill order, look-ups that
// stop at the first hit, and ties.

import { fieldsOf } from './records';

export type FamilyId =
  | 'football'
  | 'basketball'
  | 'tennis'
  | 'american_football'
  | 'baseball'
  | 'ice_hockey'
  | 'motorsport'
  | 'combat_sports'
  | 'cricket'
  | 'golf'
  | 'rugby'
  | 'esports';

export const familyIds: readonly FamilyId[] = Object.freeze([
  'football',
  'basketball',
  'tennis',
  'american_football',
  'baseball',
  'ice_hockey',
  'motorsport',
  'combat_sports',
  'cricket',
  'golf',
  'rugby',
  'esports',
]);

export interface SportGroup {
  readonly id: FamilyId;
  readonly name: string;
  readonly icon: string;
}

export interface FeaturedLeague {
  readonly key: string;
  readonly name: string;
  readonly icon: string;
  readonly family: FamilyId;
}

export interface TopCategory {
  readonly tagId: string;
  readonly label: string;
  readonly slug: string;
}

export interface Pill {
  readonly slug: string;
  readonly label: string;
}

export interface SortOption {
  readonly value: string;
  readonly label: string;
}

export interface LeagueDescriptor {
  readonly id: string;
  readonly slug: string;
  readonly name: string;
  readonly icon: string | null;
  readonly groupId: FamilyId | null;
}

/** Text form of any value for key comparison: trimmed and lower-cased. */
export function normaliseKey(value: unknown): string {
  if (value === null || value === undefined) return '';
  return String(value).trim().toLowerCase();
}

function freezeRows<T extends object>(rows: T[]): readonly T[] {
  for (const row of rows) Object.freeze(row);
  return Object.freeze(rows);
}

function words(text: string): readonly string[] {
  return Object.freeze(text.split(/\s+/).filter((w) => w !== ''));
}

export const sportGroups: readonly SportGroup[] = freezeRows<SportGroup>([
  { id: 'football', name: 'Football', icon: '⚽' },
  { id: 'basketball', name: 'Basketball', icon: '🏀' },
  { id: 'tennis', name: 'Tennis', icon: '🎾' },
  { id: 'american_football', name: 'American Football', icon: '🏈' },
  { id: 'baseball', name: 'Baseball', icon: '⚾' },
  { id: 'ice_hockey', name: 'Ice Hockey', icon: '🏒' },
  { id: 'motorsport', name: 'Motorsport', icon: '🏎️' },
  { id: 'combat_sports', name: 'Combat Sports', icon: '🥊' },
  { id: 'cricket', name: 'Cricket', icon: '🏏' },
  { id: 'golf', name: 'Golf', icon: '⛳' },
  { id: 'rugby', name: 'Rugby', icon: '🏉' },
]);

export const defaultFavouriteSports: readonly FamilyId[] = Object.freeze(['football', 'basketball', 'tennis']);

export const leaguesByFamily: Readonly<Record<FamilyId, readonly string[]>> = Object.freeze({
  football: words(`
    epl lal ucl sea bun fl1 mls uel col por ere tur rus spl chi efl scop jap kor swe den nor
    pol bel1 sui aut arg bra mex lib sud bl2 es2 itsb fr2 el1 el2 enl efa cdr dfb itc ptc scoc
    sclc nlc atc grc brco auc trsk skc cde uwcl wsl nwsl argpn uru1 col2 ecu1 ven1 per1 chl2
    bra3 bra2 col1 chi1 bol1 gtm fpd canpl canch uslc usl1 ccup swe2 nor2 fin1 est1 lva1 ltu1
    isl1 irl1 nirl1 fro1 geo1 hr1 svk1 cze1 hun slo srb bul gre1 tur2 ukr1 rou1 kaz1 aze1 uzb1
    isr uae1 qat1 saf1 idn1 tha1 ind aus ja2 ned2 bel2 kor2 chi2 cafcl clf u20wwc acn ofc con
    cof uef caf lcs fif fifwc unl conl ssc mar1 egy1`),
  basketball: words('nba ncaab wnba cbb cwbb euroleague bkligend bknbl bkcl bkseriea bkcba bkfr1 bkarg bkkbl'),
  tennis: words('tennis atp wta wttmen'),
  american_football: words('nfl cfb'),
  baseball: words('mlb kbo'),
  ice_hockey: words('nhl shl cehl dehl snhl khl ahl mwoh wwoh'),
  motorsport: words('f1 motorsport'),
  combat_sports: words('ufc boxing zuffa'),
  cricket: words(`
    cricket ipl odi t20 abb csa crban test she sasa lpl psp crint craus creng crnew crind crsou
    crpak cruae cru19wc crwpl20 crwncl crwt20wcgq crafgwi20 crbtnmlyhkg20 cricipl cricpsl
    criccpl cricsm cricsa20 crict20plw criccsat20w cricwncl cricss crichkt20w cricbbl
    crict20blast cricbpl crict20lpl cricilt20 cricmlc cricpakt20cup cricps`),
  golf: words('golf'),
  rugby: words('rugby rutopft ruprem rusixnat rueuchamp ruurc rusrp ruchamp'),
  esports: words('cs2 lol val dota2 codmw ow mlbb hok r6siege rl sc2 sc1 pubg'),
});

export const familyByLeague: ReadonlyMap<string, FamilyId> = (() => {
  const map = new Map<string, FamilyId>();
  for (const family of familyIds) {
    for (const key of leaguesByFamily[family]) {
      if (!map.has(key)) map.set(key, family);
    }
  }
  return map;
})();

export const familyByTagId: ReadonlyMap<string, FamilyId> = new Map<string, FamilyId>([
  ['100350', 'football'],
  ['100149', 'basketball'],
  ['100254', 'basketball'],
  ['745', 'basketball'],
  ['28', 'basketball'],
  ['864', 'tennis'],
  ['101232', 'tennis'],
  ['102123', 'tennis'],
  ['100351', 'american_football'],
  ['450', 'american_football'],
  ['100381', 'baseball'],
  ['899', 'ice_hockey'],
  ['100088', 'ice_hockey'],
  ['517', 'cricket'],
  ['518', 'cricket'],
  ['102193', 'rugby'],
]);

export const featuredLeagues: readonly FeaturedLeague[] = freezeRows<FeaturedLeague>([
  { key: 'ncaab', name: 'NCAAB', icon: '🏀', family: 'basketball' },
  { key: 'epl', name: 'EPL', icon: '⚽', family: 'football' },
  { key: 'lal', name: 'La Liga', icon: '⚽', family: 'football' },
  { key: 'bun', name: 'Bundesliga', icon: '⚽', family: 'football' },
  { key: 'sea', name: 'Serie A', icon: '⚽', family: 'football' },
  { key: 'fl1', name: 'Ligue 1', icon: '⚽', family: 'football' },
  { key: 'efl', name: 'EFL', icon: '⚽', family: 'football' },
  { key: 'uel', name: 'UEL', icon: '⚽', family: 'football' },
  { key: 'mlb', name: 'MLB', icon: '⚾', family: 'baseball' },
  { key: 'nba', name: 'NBA', icon: '🏀', family: 'basketball' },
  { key: 'nfl', name: 'NFL', icon: '🏈', family: 'american_football' },
  { key: 'nhl', name: 'NHL', icon: '🏒', family: 'ice_hockey' },
  { key: 'f1', name: 'F1', icon: '🏎️', family: 'motorsport' },
  { key: 'ufc', name: 'UFC', icon: '🥊', family: 'combat_sports' },
  { key: 'acn', name: 'AFCON', icon: '⚽', family: 'football' },
  { key: 'ucl', name: 'UCL', icon: '⚽', family: 'football' },
  { key: 'mls', name: 'MLS', icon: '⚽', family: 'football' },
  { key: 'wnba', name: 'WNBA', icon: '🏀', family: 'basketball' },
  { key: 'cfb', name: 'CFB', icon: '🏈', family: 'american_football' },
  { key: 'boxing', name: 'Boxing', icon: '🥊', family: 'combat_sports' },
  { key: 'cricket', name: 'Cricket', icon: '🏏', family: 'cricket' },
  { key: 'golf', name: 'Golf', icon: '⛳', family: 'golf' },
  { key: 'tennis', name: 'Tennis', icon: '🎾', family: 'tennis' },
  { key: 'atp', name: 'ATP', icon: '🎾', family: 'tennis' },
  { key: 'wta', name: 'WTA', icon: '🎾', family: 'tennis' },
  { key: 'motorsport', name: 'Motorsport', icon: '🏎️', family: 'motorsport' },
  { key: 'rugby', name: 'Rugby', icon: '🏉', family: 'rugby' },
]);

const featuredByKey: ReadonlyMap<string, FeaturedLeague> = new Map(featuredLeagues.map((row) => [row.key, row]));

// Rows the exchange does not name are the competition's usual name for its key.
export const leagueNames: ReadonlyMap<string, string> = new Map<string, string>([
  ['bun', 'Bundesliga'],
  ['bl2', '2. Bundesliga'],
  ['sea', 'Serie A'],
  ['itsb', 'Serie B'],
  ['fl1', 'Ligue 1'],
  ['fr2', 'Ligue 2'],
  ['efl', 'EFL Championship'],
  ['elc', 'EFL Championship'],
  ['uel', 'UEL'],
  ['ere', 'Eredivisie'],
  ['itc', 'Coppa Italia'],
  ['lcs', 'Leagues Cup'],
  ['lib', 'Copa Libertadores'],
  ['sud', 'Copa Sudamericana'],
  ['cdr', 'Copa del Rey'],
  ['cde', 'Coupe de France'],
  ['dfb', 'DFB-Pokal'],
  ['efa', 'FA Cup'],
  ['uwcl', 'UEFA Women’s Champions League'],
  ['fifwc', 'FIFA World Cup'],
  ['fif', 'FIFA Friendlies'],
  ['unl', 'UEFA Nations League'],
  ['conl', 'CONCACAF Nations League'],
  ['j1100', 'J1 League'],
  ['j2100', 'J2 League'],
  ['es2', 'LaLiga 2'],
  ['ssc', 'Supercopa de España'],
  ['por', 'Primeira Liga'],
  ['spl', 'Saudi Pro League'],
  ['tur', 'Süper Lig'],
  ['rus', 'Russian Premier League'],
  ['arg', 'Liga Profesional'],
  ['bra', 'Brasileirão Série A'],
  ['bra2', 'Brasileirão Série B'],
  ['mex', 'Liga MX'],
  ['col', 'UEFA Conference League'],
  ['col1', 'Categoría Primera A'],
  ['chi', 'Chinese Super League'],
  ['chi1', 'Liga de Primera'],
  ['per1', 'Liga 1 (Peru)'],
  ['bol1', 'División Profesional (Bolivia)'],
  ['jap', 'J1 League'],
  ['ja2', 'J2 League'],
  ['kor', 'K League 1'],
  ['aus', 'A-League'],
  ['ind', 'Indian Super League'],
  ['nor', 'Eliteserien'],
  ['den', 'Danish Superliga'],
  ['mar1', 'Botola Pro'],
  ['egy1', 'Egyptian Premier League'],
  ['cze1', 'Chance Liga'],
  ['rou1', 'SuperLiga (Romania)'],
  ['ukr1', 'Ukrainian Premier League'],
  ['ucl', 'UCL'],
  ['uef', 'Europe WC Qualifiers'],
  ['acn', 'AFCON'],
  ['caf', 'Africa WC Qualifiers'],
  ['afc', 'Asia WC Qualifiers'],
  ['ofc', 'OFC'],
  ['con', 'South America WC Qualifiers'],
  ['cof', 'North America WC Qualifiers'],
  ['bkcl', 'Basketball Champions League'],
  ['bkseriea', 'Lega Basket Serie A'],
  ['bkcba', 'CBA'],
  ['bkfr1', 'LNB Élite'],
  ['bkarg', 'Liga Nacional de Básquet'],
  ['bkkbl', 'KBL'],
  ['bknbl', 'NBL'],
  ['bkligend', 'Liga Endesa'],
  ['cbb', 'College Basketball'],
  ['cwbb', 'Women’s College Basketball'],
  ['wttmen', 'WTT Men'],
  ['shl', 'SHL'],
  ['cehl', 'Czech Extraliga'],
  ['dehl', 'DEL'],
  ['snhl', 'Swiss National League'],
  ['khl', 'KHL'],
  ['ahl', 'AHL'],
  ['mwoh', 'Men’s World of Hockey'],
  ['wwoh', 'Women’s World of Hockey'],
  ['ipl', 'IPL'],
  ['cricipl', 'IPL'],
  ['cricpsl', 'PSL'],
  ['cricbbl', 'Big Bash League'],
  ['abb', 'Big Bash League'],
  ['cricsa20', 'SA20'],
  ['sasa', 'SA20'],
  ['cricbpl', 'BPL'],
  ['crict20lpl', 'LPL'],
  ['lpl', 'LPL'],
  ['cricilt20', 'ILT20'],
  ['cruae', 'ILT20'],
  ['cricmlc', 'Major League Cricket'],
  ['cricsm', 'Super Smash'],
  ['cricps', 'Plunket Shield'],
  ['crict20blast', 'T20 Blast'],
  ['crwpl20', 'Women’s Premier League'],
  ['criccpl', 'CPL'],
  ['criccsat20w', 'CSA Women’s T20'],
  ['cricpakt20cup', 'National T20 Cup'],
  ['crichkt20w', 'Hong Kong Women’s T20'],
  ['craus', 'Australia Cricket'],
  ['creng', 'England Cricket'],
  ['crnew', 'New Zealand Cricket'],
  ['crind', 'India Cricket'],
  ['crsou', 'Cricket South Africa'],
  ['crpak', 'Pakistan Cricket'],
  ['odi', 'ODI'],
  ['t20', 'T20'],
  ['test', 'Test'],
  ['crint', 'International'],
  ['cru19wc', 'U19 World Cup'],
  ['crwt20wcgq', 'Women’s T20 World Cup Qualifier'],
  ['crwncl', 'Women’s NCL'],
  ['cricwncl', 'Women’s NCL'],
  ['crafgwi20', 'Afghanistan v West Indies T20I'],
  ['crbtnmlyhkg20', 'Bhutan, Malaysia and Hong Kong T20I'],
  ['cricss', 'Sheffield Shield'],
  ['she', 'Sheffield Shield'],
  ['csa', 'Cricket South Africa'],
  ['crban', 'Bangladesh Cricket'],
  ['psp', 'PSL'],
  ['crict20plw', 'T20 Premier League Women'],
  ['rutopft', 'Top 14'],
  ['ruprem', 'Premiership Rugby'],
  ['rusixnat', 'Six Nations'],
  ['rueuchamp', 'Champions Cup'],
  ['ruurc', 'United Rugby Championship'],
  ['rusrp', 'Super Rugby Pacific'],
  ['ruchamp', 'RFU Championship'],
  ['argpn', 'Primera Nacional'],
  ['atc', 'Austrian Cup'],
  ['auc', 'Australia Cup'],
  ['aut', 'Austrian Bundesliga'],
  ['aze1', 'Azerbaijan Premier League'],
  ['bel1', 'Belgian Pro League'],
  ['bel2', 'Challenger Pro League'],
  ['bra3', 'Brasileirão Série C'],
  ['brco', 'Copa do Brasil'],
  ['bul', 'Parva Liga'],
  ['cafcl', 'CAF Champions League'],
  ['canch', 'Canadian Championship'],
  ['canpl', 'Canadian Premier League'],
  ['ccup', 'CONCACAF Champions Cup'],
  ['chi2', 'China League One'],
  ['chl2', 'Primera B (Chile)'],
  ['clf', 'Club Friendlies'],
  ['col2', 'Categoría Primera B'],
  ['ecu1', 'LigaPro'],
  ['el1', 'EFL League One'],
  ['el2', 'EFL League Two'],
  ['enl', 'National League'],
  ['epl', 'Premier League'],
  ['est1', 'Meistriliiga'],
  ['fin1', 'Veikkausliiga'],
  ['fpd', 'Liga FPD'],
  ['fro1', 'Faroe Islands Premier League'],
  ['geo1', 'Erovnuli Liga'],
  ['grc', 'Greek Cup'],
  ['gre1', 'Greek Super League'],
  ['gtm', 'Liga Nacional de Guatemala'],
  ['hr1', 'HNL'],
  ['hun', 'NB I'],
  ['idn1', 'Liga 1 (Indonesia)'],
  ['irl1', 'League of Ireland Premier Division'],
  ['isl1', 'Besta deild'],
  ['isr', 'Israeli Premier League'],
  ['kaz1', 'Kazakhstan Premier League'],
  ['kor2', 'K League 2'],
  ['lal', 'LaLiga'],
  ['ltu1', 'A Lyga'],
  ['lva1', 'Virslīga'],
  ['mls', 'MLS'],
  ['ned2', 'Eerste Divisie'],
  ['nirl1', 'NIFL Premiership'],
  ['nlc', 'KNVB Cup'],
  ['nor2', 'OBOS-ligaen'],
  ['nwsl', 'NWSL'],
  ['pol', 'Ekstraklasa'],
  ['ptc', 'Taça de Portugal'],
  ['qat1', 'Qatar Stars League'],
  ['saf1', 'South African Premiership'],
  ['sclc', 'Scottish League Cup'],
  ['scoc', 'Scottish Cup'],
  ['scop', 'Scottish Premiership'],
  ['skc', 'King’s Cup'],
  ['slo', 'PrvaLiga'],
  ['srb', 'Serbian SuperLiga'],
  ['sui', 'Swiss Super League'],
  ['svk1', 'Slovak First League'],
  ['swe', 'Allsvenskan'],
  ['swe2', 'Superettan'],
  ['tha1', 'Thai League 1'],
  ['trsk', 'Turkish Cup'],
  ['tur2', 'TFF First League'],
  ['u20wwc', 'U-20 Women’s World Cup'],
  ['uae1', 'UAE Pro League'],
  ['uru1', 'Primera División (Uruguay)'],
  ['usl1', 'USL League One'],
  ['uslc', 'USL Championship'],
  ['uzb1', 'Uzbekistan Super League'],
  ['ven1', 'Liga FUTVE'],
  ['wsl', 'Women’s Super League'],
  ['cs2', 'Counter-Strike 2'],
  ['lol', 'League of Legends'],
  ['val', 'Valorant'],
  ['dota2', 'Dota 2'],
  ['codmw', 'Call of Duty'],
  ['ow', 'Overwatch'],
  ['mlbb', 'Mobile Legends: Bang Bang'],
  ['hok', 'Honor of Kings'],
  ['r6siege', 'Rainbow Six Siege'],
  ['rl', 'Rocket League'],
  ['sc2', 'StarCraft II'],
  ['sc1', 'StarCraft: Brood War'],
  ['pubg', 'PUBG'],
]);

export const topCategories: readonly TopCategory[] = freezeRows<TopCategory>([
  { tagId: '2', label: 'Politics', slug: 'politics' },
  { tagId: '1', label: 'Sports', slug: 'sports' },
  { tagId: '21', label: 'Crypto', slug: 'crypto' },
  { tagId: '107', label: 'Finance', slug: 'finance' },
  { tagId: '596', label: 'Geopolitics', slug: 'geopolitics' },
  { tagId: '598', label: 'Earnings', slug: 'earnings' },
  { tagId: '102', label: 'Tech', slug: 'tech' },
  { tagId: '101', label: 'Culture', slug: 'pop-culture' },
  { tagId: '599', label: 'World', slug: 'world' },
  { tagId: '102420', label: 'Economy', slug: 'economy' },
  { tagId: '600', label: 'Climate & Science', slug: 'climate-science' },
  { tagId: '103', label: 'Elections', slug: 'elections' },
]);

export const sportSlugs: readonly Pill[] = freezeRows<Pill>([
  { slug: 'soccer', label: 'Soccer' },
  { slug: 'basketball', label: 'Basketball' },
  { slug: 'tennis', label: 'Tennis' },
  { slug: 'nfl', label: 'NFL' },
  { slug: 'cfb', label: 'CFB' },
  { slug: 'ncaa-basketball', label: 'NCAAB' },
  { slug: 'mlb', label: 'MLB' },
  { slug: 'nhl', label: 'NHL' },
  { slug: 'mma', label: 'MMA' },
  { slug: 'boxing', label: 'Boxing' },
  { slug: 'formula1', label: 'F1' },
  { slug: 'esports', label: 'Esports' },
  { slug: 'cricket', label: 'Cricket' },
  { slug: 'golf', label: 'Golf' },
]);

// The tennis pill has no row on purpose: it has no league pills.
export const familyBySportSlug: ReadonlyMap<string, FamilyId> = new Map<string, FamilyId>([
  ['soccer', 'football'],
  ['basketball', 'basketball'],
  ['nfl', 'american_football'],
  ['cfb', 'american_football'],
  ['ncaa-basketball', 'basketball'],
  ['mlb', 'baseball'],
  ['nhl', 'ice_hockey'],
  ['mma', 'combat_sports'],
  ['boxing', 'combat_sports'],
  ['formula1', 'motorsport'],
  ['cricket', 'cricket'],
  ['golf', 'golf'],
  ['esports', 'esports'],
]);

// Kept as an ordered list: several keys share a slug, and the first row wins
// when the slug is mapped back to a key.
export const leagueTagSlugs: readonly (readonly [string, string])[] = Object.freeze(
  (
    [
      ['atc', 'soccer-atc'],
      ['auc', 'soccer-auc'],
      ['aus', 'australian-a-league'],
      ['aut', 'austria-bundesliga'],
      ['bl2', 'bundesliga-2'],
      ['bol1', 'bolivian-primera-division'],
      ['bra', 'brazil-serie-a'],
      ['bra2', 'brasileirao-serie-b'],
      ['brco', 'soccer-brco'],
      ['bul', 'bulgaria-parva-liga'],
      ['bun', 'bundesliga'],
      ['cde', 'coupe-de-france'],
      ['cdr', 'copa-del-rey'],
      ['chi', 'chinese-super-league'],
      ['chi1', 'chile-liga-de-primera'],
      ['cof', 'concacaf'],
      ['col', 'europa-conference-league'],
      ['col1', 'categoria-primera-a'],
      ['con', 'conmebol'],
      ['cze1', 'chance-liga'],
      ['den', 'denmark-superliga'],
      ['dfb', 'dfb-pokal'],
      ['efa', 'fa-cup'],
      ['efl', 'efl-championship'],
      ['egy1', 'egyptian-premier-league'],
      ['el1', 'soccer-el1'],
      ['el2', 'soccer-el2'],
      ['elc', 'efl-championship'],
      ['enl', 'national-league'],
      ['es2', 'la-liga-2'],
      ['fif', 'fifa-friendly'],
      ['fifwc', 'fifa-world-cup'],
      ['fl1', 'ligue-1'],
      ['fpd', 'soccer-fpd'],
      ['fr2', 'ligue-2'],
      ['grc', 'soccer-grc'],
      ['gtm', 'soccer-gtm'],
      ['hr1', 'soccer-hr1'],
      ['hun', 'hungary-nb1'],
      ['isr', 'israel-premier-league'],
      ['itsb', 'serie-b'],
      ['j1100', 'japan-j-league'],
      ['j2100', 'japan-j2-league'],
      ['ja2', 'japan-j2-league'],
      ['jap', 'japan-j-league'],
      ['kor', 'k-league'],
      ['lal', 'la-liga'],
      ['mar1', 'botola-pro'],
      ['nlc', 'soccer-nlc'],
      ['nor', 'norway-eliteserien'],
      ['nwsl', 'soccer-nwsl'],
      ['per1', 'peru-liga-1'],
      ['pol', 'poland-ekstraklasa'],
      ['por', 'primeira-liga'],
      ['ptc', 'soccer-ptc'],
      // The exchange spells this one tag slug in capitals.
      ['rou1', 'Romania-SuperLiga'],
      ['sclc', 'scotland-league-cup'],
      ['scoc', 'soccer-scoc'],
      ['scop', 'scottish-premiership'],
      ['skc', 'soccer-skc'],
      ['slo', 'slovenia-prvaliga'],
      ['spl', 'saudi-professional-league'],
      ['srb', 'serbian-superliga'],
      ['ssc', 'spanish-super-cup'],
      ['sui', 'switzerland-super-league'],
      ['svk1', 'soccer-svk1'],
      ['swe', 'sweden-allsvenskan'],
      ['trsk', 'soccer-trsk'],
      ['conl', 'concacaf-nations-league'],
      ['uef', 'uefa'],
      ['ukr1', 'ukraine-premier-liha'],
      ['unl', 'uefa-nations-league'],
      ['uwcl', 'womens-champions-league'],
      ['euroleague', 'euroleague-basketball'],
      ['bkligend', 'liga-endesa'],
      ['cs2', 'counter-strike-2'],
      ['lol', 'league-of-legends'],
      ['val', 'valorant'],
      ['dota2', 'dota-2'],
      ['codmw', 'call-of-duty'],
      ['ow', 'overwatch'],
      ['mlbb', 'mobile-legends-bang-bang'],
      ['hok', 'honor-of-kings'],
      ['r6siege', 'rainbow-six-siege'],
      ['rl', 'rocket-league'],
      ['sc2', 'starcraft-2'],
      ['sc1', 'starcraft-1'],
    ] as const
  ).map((row) => Object.freeze(row)),
);

const tagSlugByLeague: ReadonlyMap<string, string> = (() => {
  const map = new Map<string, string>();
  for (const [key, slug] of leagueTagSlugs) if (!map.has(key)) map.set(key, slug);
  return map;
})();

/** Two-way league key <-> tag slug map; the first writer of an entry wins. */
export const leagueSlugAliases: ReadonlyMap<string, string> = (() => {
  const map = new Map<string, string>();
  const add = (from: string, to: string): void => {
    if (!map.has(from)) map.set(from, to);
  };
  const rows: (readonly [string, string])[] = [
    ['lib', 'copa-libertadores'],
    ['sud', 'copa-sudamericana'],
    ...leagueTagSlugs,
  ];
  for (const [key, slug] of rows) {
    add(key, slug);
    add(slug, key);
  }
  return map;
})();

export const hiddenLeagues: ReadonlySet<string> = new Set(
  words('bknbl bkcl bkseriea bkcba bkfr1 bkarg bkkbl shl cehl dehl snhl khl mwoh wwoh'),
);

function footballPillOrder(): readonly string[] {
  // The pills list the nations leagues before the friendlies and the world cup.
  const moved = new Set(['unl', 'conl']);
  const rest = leaguesByFamily.football.filter((key) => !moved.has(key));
  const at = rest.indexOf('fif');
  return Object.freeze([...rest.slice(0, at), 'unl', 'conl', ...rest.slice(at)]);
}

export const leagueOrder: Readonly<Partial<Record<FamilyId, readonly string[]>>> = Object.freeze({
  football: footballPillOrder(),
  basketball: words('nba ncaab wnba euroleague cbb cwbb'),
  american_football: words('nfl cfb'),
  baseball: words('mlb kbo'),
  ice_hockey: words('nhl khl shl'),
  combat_sports: words('ufc boxing'),
  motorsport: words('f1 motorsport'),
  cricket: words('ipl odi t20 test cricket'),
  golf: words('golf'),
  esports: leaguesByFamily.esports,
});

// The topics named after public figures are left out until their tags are
// known; the order of the others is kept.
export const categoryTopics: Readonly<Record<string, readonly Pill[]>> = Object.freeze({
  politics: freezeRows<Pill>([
    { slug: 'midterms', label: 'Midterms' },
    { slug: 'global-elections', label: 'Global Elections' },
    { slug: 'primaries', label: 'Primaries' },
    { slug: 'congress', label: 'Congress' },
    { slug: 'courts', label: 'Courts' },
  ]),
  crypto: freezeRows<Pill>([
    { slug: 'bitcoin', label: 'Bitcoin' },
    { slug: 'ethereum', label: 'Ethereum' },
    { slug: 'solana', label: 'Solana' },
    { slug: 'crypto-prices', label: 'Prices' },
    { slug: 'hit-price', label: 'Hit Price' },
    { slug: 'microstrategy', label: 'MicroStrategy' },
    { slug: 'stablecoins', label: 'Stablecoins' },
  ]),
  finance: freezeRows<Pill>([
    { slug: 'earnings', label: 'Earnings' },
    // The exchange's tag is spelt this way.
    { slug: 'indicies', label: 'Indices' },
    { slug: 'acquisitions', label: 'Acquisitions' },
    { slug: 'ipos', label: 'IPOs' },
    { slug: 'fed-rates', label: 'Fed Rates' },
    { slug: 'business', label: 'Business' },
  ]),
  geopolitics: freezeRows<Pill>([
    { slug: 'iran', label: 'Iran' },
    { slug: 'ukraine', label: 'Ukraine' },
    { slug: 'middle-east', label: 'Middle East' },
    { slug: 'oil', label: 'Oil' },
    { slug: 'china', label: 'China' },
    { slug: 'venezuela', label: 'Venezuela' },
    { slug: 'lebanon', label: 'Lebanon' },
  ]),
  earnings: freezeRows<Pill>([
    { slug: 'nvidia', label: 'Nvidia' },
    { slug: 'apple', label: 'Apple' },
    { slug: 'tesla', label: 'Tesla' },
  ]),
  tech: freezeRows<Pill>([
    { slug: 'ai', label: 'AI' },
    { slug: 'openai', label: 'OpenAI' },
    { slug: 'spacex', label: 'SpaceX' },
    { slug: 'apple', label: 'Apple' },
    { slug: 'app-store', label: 'App Store' },
    { slug: 'science', label: 'Science' },
  ]),
  'pop-culture': freezeRows<Pill>([
    { slug: 'music', label: 'Music' },
    { slug: 'celebrities', label: 'Celebrities' },
    { slug: 'awards', label: 'Awards' },
    { slug: 'movies', label: 'Movies' },
  ]),
  world: freezeRows<Pill>([
    { slug: 'global-elections', label: 'Global Elections' },
    { slug: 'china', label: 'China' },
    { slug: 'gaza', label: 'Gaza' },
    { slug: 'iran', label: 'Iran' },
    { slug: 'ukraine', label: 'Ukraine' },
    { slug: 'israel', label: 'Israel' },
    { slug: 'venezuela', label: 'Venezuela' },
  ]),
  economy: freezeRows<Pill>([
    { slug: 'trade-war', label: 'Trade War' },
    { slug: 'fed-rates', label: 'Fed Rates' },
    { slug: 'inflation', label: 'Inflation' },
    { slug: 'gdp', label: 'GDP' },
    { slug: 'taxes', label: 'Taxes' },
    { slug: 'macro-indicators', label: 'Macro Indicators' },
  ]),
  'climate-science': freezeRows<Pill>([
    { slug: 'weather', label: 'Weather' },
    { slug: 'hurricanes', label: 'Hurricanes' },
    { slug: 'space', label: 'Space' },
    { slug: 'earthquakes', label: 'Earthquakes' },
    { slug: 'pandemics', label: 'Pandemics' },
    { slug: 'global-temp', label: 'Global Temp' },
  ]),
  elections: freezeRows<Pill>([
    { slug: 'midterms', label: 'Midterms' },
    { slug: 'primaries', label: 'Primaries' },
    { slug: 'global-elections', label: 'Global Elections' },
    { slug: 'congress', label: 'Congress' },
  ]),
});

export const sortOptions: readonly SortOption[] = freezeRows<SortOption>([
  { value: 'volume', label: 'Total Volume' },
  { value: 'startTime', label: 'Start Date' },
  { value: 'title', label: 'Alphabetical' },
]);

// ---------------------------------------------------------------------------
// Look-ups

const groupById: ReadonlyMap<string, SportGroup> = new Map(sportGroups.map((g) => [g.id, g]));

function isRecord(value: unknown): value is Record<string, unknown> {
  return fieldsOf(value) !== null;
}

function keyOf(input: unknown): string {
  if (!isRecord(input)) return normaliseKey(input);
  for (const field of ['slug', 'sport', 'id']) {
    const key = normaliseKey(input[field]);
    if (key !== '') return key;
  }
  return '';
}

function groupOfFamily(family: FamilyId | undefined): SportGroup | null {
  return family === undefined ? null : (groupById.get(family) ?? null);
}

/** The sport group of a league or sport key, or of a catalogue entry with tag ids. */
export function classifySport(input: unknown): SportGroup | null {
  const key = keyOf(input);
  if (key === '') return null;
  const direct = groupById.get(key);
  if (direct) return direct;
  const featured = featuredByKey.get(key);
  if (featured) return groupOfFamily(featured.family);
  if (isRecord(input)) {
    const tagIds = normaliseKey(input.tags)
      .split(',')
      .map((id) => id.trim())
      .filter((id) => id !== '');
    for (const id of tagIds) {
      const group = groupOfFamily(familyByTagId.get(id));
      if (group) return group;
    }
  }
  return groupOfFamily(familyByLeague.get(key));
}

/** A piece of at most four characters, or one with a digit, reads as an abbreviation. */
export function humaniseSlug(slug: unknown): string {
  const text = slug === null || slug === undefined ? '' : String(slug);
  return text
    .split(/[_-]+/)
    .filter((piece) => piece !== '')
    .map((piece) =>
      piece.length <= 4 || /\d/.test(piece) ? piece.toUpperCase() : piece.charAt(0).toUpperCase() + piece.slice(1),
    )
    .join(' ');
}

export function describeLeague(input: unknown): LeagueDescriptor {
  const key = keyOf(input);
  const group = classifySport(input);
  const featured = featuredByKey.get(key);
  const fallbackName = key !== '' ? key : isRecord(input) ? input.name : '';
  return {
    id: key,
    slug: key,
    name: featured?.name ?? leagueNames.get(key) ?? humaniseSlug(fallbackName),
    icon: featured?.icon ?? group?.icon ?? null,
    groupId: featured?.family ?? group?.id ?? null,
  };
}

/** The league pills of a sport pill, in pill order, one per tag slug. */
export function leaguePills(sportSlug: unknown): Pill[] {
  const family = familyBySportSlug.get(normaliseKey(sportSlug));
  if (family === undefined) return [];
  const order = leagueOrder[family] ?? [];
  const rank = (key: string): number => {
    const at = order.indexOf(key);
    return at < 0 ? order.length : at;
  };
  const named = leaguesByFamily[family]
    .filter((key) => key !== family && !hiddenLeagues.has(key))
    .map((key) => ({ key, rank: rank(key), name: describeLeague(key).name }));
  // A fixed locale keeps the tie order the same on every machine.
  named.sort((a, b) => a.rank - b.rank || a.name.toLowerCase().localeCompare(b.name.toLowerCase(), 'en'));
  const seen = new Set<string>();
  const pills: Pill[] = [];
  for (const { key, name } of named) {
    const slug = tagSlugByLeague.get(key) ?? key;
    if (seen.has(slug)) continue;
    seen.add(slug);
    pills.push({ slug, label: name !== '' ? name : key.toUpperCase() });
  }
  return pills;
}

export function sportPills(): Pill[] {
  return sportSlugs.map(({ slug, label }) => ({ slug, label }));
}

export function topicsOfCategory(categorySlug: unknown): Pill[] {
  const key = normaliseKey(categorySlug);
  const topics = Object.hasOwn(categoryTopics, key) ? categoryTopics[key] : undefined;
  return topics ? topics.map(({ slug, label }) => ({ slug, label })) : [];
}

/** Whether an event carries a tag with this slug or with its league alias. */
export function hasTag(event: unknown, slug: unknown): boolean {
  const wanted = slug === null || slug === undefined ? '' : String(slug).trim();
  if (wanted === '' || !isRecord(event) || !Array.isArray(event.tags)) return false;
  const alias = leagueSlugAliases.get(wanted) ?? leagueSlugAliases.get(wanted.toLowerCase());
  const targets = new Set([wanted.toLowerCase()]);
  if (alias !== undefined) targets.add(alias.toLowerCase());
  return event.tags.some((tag) => isRecord(tag) && targets.has(normaliseKey(tag.slug)));
}
