// Sport and topic emoji, competition flags, and the rule that names an
// event's competition from its tags, title, series and slug. Flag codes are
// lower-case ISO 3166-1 alpha-2 codes or the regions gb-eng, gb-sct, gb-nir,
// eu and un, drawn by the settings' flag component.

import { hasVersusTitle } from './event-clock';
import { fieldsOf } from './records';

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function invert(byValue: Record<string, string>): ReadonlyMap<string, string> {
  const map = new Map<string, string>();
  for (const [value, keys] of Object.entries(byValue)) {
    for (const key of keys.split(/\s+/)) {
      if (key !== '' && !map.has(key)) map.set(key, value);
    }
  }
  return map;
}

export const SPORT_EMOJI_FALLBACK = '🏟️';
export const TOPIC_EMOJI_FALLBACK = '🏷️';

const sportEmojiBySlug = invert({
  '⚽': 'soccer',
  '🏀': 'basketball ncaa-basketball',
  '🎾': 'tennis',
  '🏈': 'nfl cfb',
  '⚾': 'mlb',
  '🏒': 'nhl',
  '🥋': 'mma',
  '🥊': 'boxing',
  '🏎️': 'f1 formula1 formula-1',
  '⛳': 'golf',
  '🎮': 'esports',
  '🏏': 'cricket',
});

const topicEmojiBySlug = invert({
  '🗳️': 'politics elections',
  '🏟️': 'sports',
  '₿': 'crypto',
  '💵': 'finance',
  '🌍': 'geopolitics',
  '📈': 'earnings',
  '💻': 'tech',
  '🎬': 'culture pop-culture',
  '🌐': 'world',
  '📊': 'economy',
  '🌡️': 'climate-science',
});

export function sportEmoji(slug: unknown): string {
  return sportEmojiBySlug.get(textOf(slug)) ?? SPORT_EMOJI_FALLBACK;
}

export function topicEmoji(slug: unknown): string {
  return topicEmojiBySlug.get(textOf(slug)) ?? TOPIC_EMOJI_FALLBACK;
}

// Tags that name a sport, a broad grouping or a housekeeping label, never a competition.
export const genericTags: ReadonlySet<string> = new Set(
  `all sports games sport racing soccer basketball tennis baseball american-football ice-hockey
   motorsports motor-sports combat-sports mma boxing esports cricket golf hockey handball
   volleyball table-tennis lacrosse darts rugby rugby-league rugby-union hide-from-new football
   season-stats awards props promotion mention-markets futures`
    .split(/\s+/)
    .filter((slug) => slug !== ''),
);
const GENERIC_PREFIX = 'rewards-';

export function isGenericTag(slug: unknown): boolean {
  const text = textOf(slug);
  return genericTags.has(text) || text.startsWith(GENERIC_PREFIX);
}

/** Competition slug -> display name. */
export const competitionNames: ReadonlyMap<string, string> = invert({
  'Premier League': 'epl premier-league',
  'UEFA Champions League': 'champions-league uefa-champions-league ucl',
  'UEFA Europa League': 'europa-league uel',
  'La Liga': 'la-liga laliga lal',
  'Serie A': 'serie-a sea italian-serie-a',
  Bundesliga: 'bundesliga',
  'Ligue 1': 'ligue-1',
  MLS: 'mls',
  'Süper Lig': 'turkish-super-lig super-lig tur',
  'Liga Portugal': 'liga-portugal',
  Superliga: 'superliga',
  NBA: 'nba',
  WNBA: 'wnba',
  NCAAB: 'ncaab ncaa-basketball',
  NFL: 'nfl',
  CFB: 'cfb',
  MLB: 'mlb',
  NHL: 'nhl',
  MMA: 'mma',
  UFC: 'ufc',
  Boxing: 'boxing',
  'Formula 1': 'f1 formula1 formula-1',
  ATP: 'atp',
  WTA: 'wta',
  Wimbledon: 'wimbledon',
  'French Open': 'french-open roland-garros',
  'US Open': 'us-open',
  'Australian Open': 'australian-open',
  'Madrid Open': 'madrid-open',
  'ATP Finals': 'atp-finals',
  'Grand Slam': 'grand-slam',
  'League of Legends': 'lol league-of-legends',
  'Counter-Strike 2': 'cs2 counter-strike-2',
  'Counter-Strike': 'counter-strike',
  'CS:GO': 'csgo',
  Valorant: 'valorant',
  'Dota 2': 'dota-2 dota2',
  'Rocket League': 'rocket-league',
  'StarCraft 2': 'starcraft-2',
  Overwatch: 'overwatch',
  'Overwatch 2': 'overwatch-2',
});

/** Competition slugs by flag code, as maintained; `leagueFlag` reads the inverse. */
export const competitionSlugsByFlag: Readonly<Record<string, string>> = Object.freeze({
  ae: 'cricilt20 cruae uae1 cricadt10 cricket-uae international-league-t20',
  af: 'cricshpageeza',
  ar: 'arg argentina liga-profesional liga-profesional-argentina primera-division-argentina bkarg argpn argcopa bkligarg lnb',
  at: 'austria-bundesliga soccer-atc atc aut bkaut',
  au: 'aus a-league aleague bknbl cricbbl abb she cricss craus soccer-auc australian-a-league auc big-bash-league cricket-australia crictopend nbl sheffield-shield t20-brisbane-champions-league womens-national-cricket-league afl',
  az: 'aze1 aze2 azec',
  bd: 'cricbpl crban bangladesh-premier-league cricdhakadpl cricket-bangladesh',
  be: 'bel1 bel2 bkbel',
  bg: 'bulgaria-parva-liga bul bkbul cricecsbg',
  bo: 'bol1 bolivia bolivian-primera-division bolivia-lfpb',
  br: 'bra bra2 brazil brasileirao brasileirao-serie-a brasileirao-serie-b serie-a-brazil serie-b-brazil brasileiro-serie-a brazil-serie-a soccer-brco bra3 brco bknbb soccer-brcm brazil-serie-b',
  by: 'bkblr blr1',
  ca: 'canpl canch bkcebl cfl',
  ch: 'snhl switzerland-super-league sui cricecsch',
  cl: 'chi1 chile primera-division-chile chl2 chile-liga-de-primera chile-primera',
  cn: 'chi bkcba chinese-super-league chi2 cba china-fa-cup',
  co: 'col1 colombia categoria-primera-a primera-a-colombia col2 colombia-primera-a',
  cr: 'soccer-fpd fpd',
  cu: 'serie-nacional',
  cy: 'bkcyp',
  cz: 'cze1 czech-first-league fortuna-liga cehl chance-liga bkcze setkamecz',
  de: 'bundesliga bun bl2 bundesliga-2 dfb dfb-pokal dehl bkbbl cricgermant10 cricnrwt10 gsc vb2bundesliga',
  dk: 'superliga den denmark denmark-superliga bkden hbhandbold',
  do: 'lidom',
  ec: 'ecu1',
  ee: 'est1 bkest',
  eg: 'egy1 egypt-premier-league egypt egyptian-premier-league',
  es: 'la-liga laliga lal cdr cde copa-del-rey es2 la-liga-2 bkligend liga-endesa spanish-super-cup bkes2',
  eu: 'ucl champions-league uefa-champions-league uel europa-league uwcl uefa-womens-champions-league uef uefa unl uefa-euro euro european-championship col euroleague euroleague-basketball bkcl rusixnat rueuchamp ruurc europa-conference-league womens-champions-league uef-qualifiers basketball-champions-league bkeurocup bkfibaqeu hockeychl soccer-euc soccer-ueq uefa-nations-league uefa-super-cup uefa-womens-euro uefa-womens-world-cup-qualification uefa-europa-league ucl-matchday',
  fi: 'fin1 bkfi2 bkfin liiga',
  fo: 'fro1',
  fr: 'ligue-1 fl1 fr2 ligue-2 bkfr1 rutopft coupe-de-france bkfr2 frtc pro-a rugby-top-14',
  gb: 'bkgbr',
  'gb-eng':
    'epl premier-league efl elc efl-championship efa fa-cup crict20blast creng ruprem ruchamp soccer-el1 soccer-el2 national-league wsl el1 el2 enl cricecseng cricodc cricodcl2w cricodcw ecs t20-blast t20-blast-women t20-blast-women-2 the-hundred the-hundred-women modus-super-series rugby-premiership super-league efl-cup carabao-cup',
  'gb-nir': 'nirl1',
  'gb-sct': 'scottish-premiership soccer-scoc scotland-league-cup scoc scop sclc',
  ge: 'geo1',
  gr: 'soccer-grc gre1 grc bkgr1 bkgr2',
  gt: 'soccer-gtm gtm',
  hk: 'crichkt20w hong-kong-t20-premier-league-women',
  hr: 'soccer-hr1 hr1 bkcro',
  hu: 'hungary-nb1 hun bkhun hbnbi',
  id: 'idn1 idn2',
  ie: 'irl1 cricinterprov ireland-premier-division',
  il: 'israel-premier-league isr bkisrsl',
  in: 'ind india indian-super-league isl ipl cricipl crwpl20 crind cricapl cricassam cricdpl cricdplw crickcl cricmaharaja cricmaharani cricppl cricranji cricsherepunjab crictelangana crictnpl cricupt20 indian-premier-league legends-league-cricket',
  is: 'isl1',
  it: 'serie-a italian-serie-a sea itc coppa-italia itsb serie-b copa-italia bkseriea basketball-series-a bkit2 criccoppat10 isc',
  jp: 'jap ja2 j1100 j2100 japan j-league j1-league j2-league jleague japan-j-league japan-j2-league bkjpn cricjcl cricjclt10 npb',
  kr: 'kor korea k-league k-league-1 kbo bkkbl kor2 kbl',
  kw: 'crickerala',
  kz: 'kaz1 bkkaz bkkz2',
  lk: 'crict20lpl lpl cricmajort20 lanka-premier-league',
  lt: 'ltu1 bklkl',
  lv: 'lva1 bklat',
  ma: 'mar1 morocco botola-pro',
  md: 'setkamemd',
  mk: 'bkmkd',
  mx: 'mex liga-mx ligamx mexico bkmex lmb lmp liga-mx-apertura liga-mx-clausura',
  nl: 'ere netherlands soccer-nlc ned2 nlc bkned',
  no: 'nor norway eliteserien norwegian-eliteserien norway-eliteserien nor2 bknor',
  nz: 'cricsm cricps crnew bknznbl cricket-new-zealand plunket-shield super-smash',
  om: 'cricomand50',
  pe: 'per1 peru liga-1-peru peru-liga-1',
  pk: 'cricpsl cricpakt20cup psp crpak national-t20-cup pakistan-super-league pakistan-t20',
  pl: 'poland-ekstraklasa pol bkplk hbsuperliga',
  pr: 'bkbsn',
  pt: 'liga-portugal por primeira-liga taca-de-portugal taca-da-liga soccer-ptc ptc cricecspt ptsc',
  py: 'par1',
  qa: 'qat1',
  ro: 'rou1 romania romanian-superliga romania-superliga',
  rs: 'serbian-superliga srb',
  ru: 'rus russian russian-premier-league premier-liga-russia khl bkrus',
  sa: 'ssc spl saudi-pro-league roshn-saudi-league saudi saudi-professional-league soccer-skc skc',
  se: 'shl sweden-allsvenskan swe2 swe',
  si: 'slovenia-prvaliga slo bksvn',
  sk: 'soccer-svk1 svk1 bksvk',
  th: 'tha1',
  tr: 'turkish-super-lig super-lig tur super-lig-turkey supersport-hd1-turkey soccer-trsk tur2 trsk bkbsl',
  tw: 'cpbl tpe1 tpew',
  ua: 'ukr1 ukraine ukrainian-premier-league ukraine-premier-liha bkukr setkameua setkawoua',
  ug: 'cricmukono',
  un: 'fif fifwc fifa-world-cup fifa-friendly fifa-friendlies friendly friendlies international-friendly international-friendlies u20wwc cricket-u19-world-cup fiba-womens-world-cup fifa-club-world-cup iihf mens-winter-olympics-hockey soccer-fifaw womens-winter-olympics-hockey',
  us: 'mls nba wnba ncaab ncaa-basketball cbb cwbb nfl cfb mlb nhl ahl cricmlc soccer-nwsl uslc usl1 nwsl korn-ferry-tour lpga major-league-cricket nascar nascar-truck nascar-xfinity ncaa-baseball ncaaw pga-tour ufl usoc mlp power-slap premier-league-lacrosse wll nfl-gameday nfl-weekly nfl-playoffs super-bowl ncaaf ncaa-football college-football cfb-gameday american-league mlb-national-league major-league-baseball world-series mlb-playoffs nba-playoffs nba-finals nba-cup nhl-playoffs stanley-cup pga',
  uy: 'uru1',
  uz: 'uzb1',
  ve: 'ven1 bkvensl lvbp',
  za: 'cricsa20 sasa csa criccsat20w crsou saf1 csa-t20 sa20',
});

export const flagByCompetition: ReadonlyMap<string, string> = invert(competitionSlugsByFlag);

export function leagueFlag(slug: unknown): string | null {
  return flagByCompetition.get(textOf(slug).toLowerCase()) ?? null;
}

export interface LeagueMark {
  readonly label: string | null;
  readonly flagCode: string | null;
}

interface Tag {
  readonly slug: string;
  readonly label: string;
}

function listOf(value: unknown): Record<string, unknown>[] {
  if (!Array.isArray(value)) return [];
  return value.map(fieldsOf).filter((row): row is Record<string, unknown> => row !== null);
}

function candidateTags(event: Record<string, unknown>): Tag[] {
  const tags: Tag[] = [];
  for (const tag of listOf(event.tags)) {
    const slug = textOf(tag.slug).toLowerCase();
    const label = textOf(tag.label);
    if (slug !== '' && label !== '' && !isGenericTag(slug)) tags.push({ slug, label });
  }
  return tags;
}

/** "Prefix: A vs B" gives "Prefix"; any other title gives null. */
function matchTitlePrefix(title: string): string | null {
  const colon = title.indexOf(':');
  if (colon < 0) return null;
  const prefix = title.slice(0, colon).trim();
  const fixture = title.slice(colon + 1);
  if (prefix === '' || !hasVersusTitle(fixture)) return null;
  const sides = fixture.split(/\bvs?\.?(?=\s|$)/i).map((side) => side.trim());
  if (sides.length !== 2 || sides.some((side) => side === '')) return null;
  return prefix;
}

function slugify(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s/g, '-')
    .replace(/[^a-z0-9-]/g, '');
}

function isWhollyCapitals(text: string): boolean {
  return text === text.toUpperCase() && text !== text.toLowerCase();
}

const SEASON_SUFFIX = /\s\d{4}(?:\/\d{2,4})?$/;

/** The competition label and flag of an event, from its tags, title, series and slug. */
export function leagueOf(event: unknown): LeagueMark {
  const fields = fieldsOf(event);
  if (!fields) return { label: null, flagCode: null };
  const tags = candidateTags(fields);
  const series = listOf(fields.series);

  const fallbackFlag =
    tags.map((tag) => leagueFlag(tag.slug)).find((flag) => flag !== null) ??
    series.map((row) => leagueFlag(row.slug)).find((flag) => flag !== null) ??
    leagueFlag(textOf(fields.slug).split('-')[0]);
  const withFlag = (label: string, slug: string): LeagueMark => ({
    label,
    flagCode: leagueFlag(slug) ?? fallbackFlag,
  });

  for (const tag of tags) {
    const name = competitionNames.get(tag.slug);
    if (name !== undefined) return withFlag(name, tag.slug);
  }

  const prefix = matchTitlePrefix(textOf(fields.title));
  if (prefix !== null) {
    const slug = slugify(prefix);
    return withFlag(competitionNames.get(slug) ?? prefix, slug);
  }

  const descriptive = tags.find((tag) => tag.label.length >= 6 && !isWhollyCapitals(tag.label));
  if (descriptive) return withFlag(descriptive.label, descriptive.slug);

  const first = tags[0];
  if (first) return withFlag(first.label, first.slug);

  const seriesTitle = textOf(series[0]?.title).trim();
  if (seriesTitle !== '') {
    const stripped = seriesTitle.replace(SEASON_SUFFIX, '').trim();
    return { label: stripped !== '' ? stripped : seriesTitle, flagCode: fallbackFlag };
  }

  return { label: null, flagCode: fallbackFlag };
}
