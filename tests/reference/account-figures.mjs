// An independent reference for the account pages' figures, written apart
// from the interface's own code and importing nothing of it: what the archive
// should hold for a list of activity rows, and each row's effect on cash, in
// whole micro-USDC. Tests (unit and end-to-end) compare the interface's
// results with what this module derives.

// Data-API names of an activity row and the names the pages read them under;
// anything not listed is not read at all.
const RENAMED = {
  proxy_wallet: 'proxyWallet',
  condition_id: 'conditionId',
  usdc_size: 'usdcSize',
  transaction_hash: 'transactionHash',
  token_id: 'asset',
  outcome_index: 'outcomeIndex',
  event_slug: 'eventSlug',
  profile_image: 'profileImage',
  profile_image_optimized: 'profileImageOptimized',
};
const KEPT_AS_IS = [
  'timestamp', 'type', 'size', 'price', 'side', 'title', 'slug', 'icon', 'outcome',
  'name', 'pseudonym', 'bio',
  'fee_rate_bps', 'feeRateBps', 'feeRate', 'fee_rate', 'fees_paid', 'feesPaid', 'fee_amount',
  'trader_side', 'traderSide', 'subType', 'rewardType', 'bonusType', 'category',
];
const PROFILE = new Set(['name', 'pseudonym', 'bio', 'profileImage', 'profileImageOptimized', 'proxyWallet']);

/** One data-API activity row as the pages receive it. */
export function pageRow(apiRow) {
  const out = {};
  for (const [name, value] of Object.entries(apiRow)) {
    if (name in RENAMED) out[RENAMED[name]] = value;
    else if (KEPT_AS_IS.includes(name)) out[name] = value;
  }
  return out;
}

/**
 * A decimal amount in whole micro-USDC, read from its text; more than six
 * decimals round half away from zero. Not a number: null.
 */
export function micro(value) {
  if (value === null || value === undefined || typeof value === 'boolean') return null;
  let text = typeof value === 'number' ? value.toString() : String(value).trim();
  if (text === '') return null;
  if (/e/i.test(text)) {
    const n = Number(text);
    if (!Number.isFinite(n)) return null;
    text = n.toFixed(7);
  }
  const m = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(text);
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null;
  const digits = (m[3] ?? '').padEnd(7, '0');
  let units = Number(m[2] || '0') * 1_000_000 + Number(digits.slice(0, 6));
  if (Number(digits[6]) >= 5) units += 1;
  return m[1] === '-' ? -units : units;
}

const usd = (units) => units / 1_000_000;
const txt = (v) => (v === undefined || v === null ? '' : String(v));

/** Milliseconds of a stamp: up to ten integer digits are seconds. */
export function stampMs(stamp) {
  if (stamp === undefined || stamp === null || stamp === '') return null;
  if (typeof stamp !== 'number' && typeof stamp !== 'string') return null;
  const n = Number(stamp);
  if (!(n > 0) || n === Infinity) return null;
  const integerDigits = Math.trunc(n).toString().length;
  const ms = integerDigits <= 10 ? n * 1000 : n;
  return Number.isNaN(new Date(ms).valueOf()) ? null : ms;
}

function oneRecord(row, account) {
  const ms = stampMs(row.timestamp);
  if (ms === null) return null;
  const side = txt(row.side).toUpperCase();
  const type = txt(row.type).toUpperCase();
  const hash = txt(row.transactionHash) || txt(row.hash);
  const market = txt(row.conditionId) || txt(row.marketId);
  const amount = Math.abs(micro(row.usdcSize) ?? 0);
  const p = row.price === null || row.price === undefined || typeof row.price === 'boolean' ? NaN : Number(row.price);
  const price = p > 0 && p <= 1 ? p : null;
  const buying = side === 'BUY' || side === 'BACK';
  const has = (k) => row[k] !== undefined && row[k] !== null;
  const iso = new Date(ms).toISOString();
  const raw = {};
  for (const [k, v] of Object.entries(row)) if (!PROFILE.has(k)) raw[k] = v;
  return {
    id:
      'ridivedaza_' + (hash || 'notx') + '_' + Math.floor(ms / 1000) + '_' + (market || 'nomarket') + '_' +
      (has('outcomeIndex') ? txt(row.outcomeIndex) : 'noidx') + '_' + (side || 'noside') + '_' +
      (has('size') ? txt(row.size) : '0') + '_' + (has('price') ? txt(row.price) : 'nopx') + '_' +
      (has('usdcSize') ? txt(row.usdcSize) : 'noval') + '_' + (type || 'notype'),
    provider: 'ridivedaza',
    refId: hash === '' ? null : hash,
    settledDate: iso,
    placedDate: iso,
    profitLoss: amount === 0 ? 0 : usd(buying ? -amount : amount),
    stake: type === 'TRADE' ? usd(amount) : 0,
    side: buying ? 'back' : 'lay',
    odds: type === 'TRADE' && price !== null ? 1 / price : 0,
    price,
    eventId: market === '' ? 0 : market,
    sportId: 0,
    eventName: txt(row.title),
    fullMarketName: txt(row.title),
    competitionName: '',
    marketName: txt(row.outcome),
    selectionName: txt(row.outcome),
    selectionId: has('outcomeIndex') ? row.outcomeIndex : 0,
    result: 'void',
    eventStartTime: '',
    strategy: '',
    commissionRate: null,
    rawWinLose: null,
    vendorClientId: account,
    transactionType: type,
    itemClass: type,
    slug: txt(row.slug),
    icon: txt(row.icon),
    raw,
  };
}

/**
 * The records the archive holds for rows read newest first: rows without a
 * valid time give none, and a repeated id is numbered "#2", "#3" in order.
 */
export function statementRecords(rows, account) {
  const counts = {};
  const out = [];
  for (const row of rows) {
    if (typeof row !== 'object' || row === null || Array.isArray(row)) continue;
    const record = oneRecord(row, account);
    if (!record) continue;
    counts[record.id] = (counts[record.id] ?? 0) + 1;
    if (counts[record.id] > 1) record.id += '#' + counts[record.id];
    out.push(record);
  }
  return out;
}

// Which way each activity type moves the wallet's cash.
const CASH_SIGN = {
  REDEEM: 1,
  MERGE: 1,
  SPLIT: -1,
  CONVERSION: 0,
  DEPOSIT: 1,
  WITHDRAWAL: -1,
  YIELD: 1,
  REWARD: 1,
  MAKER_REBATE: 1,
  TAKER_REBATE: 1,
  REFERRAL_REWARD: 1,
};

/** Each row's effect on cash in micro-USDC: a trade by its side, anything else by its type. */
export function cashEffects(rows) {
  return rows.map((row) => {
    const type = txt(row.type).toUpperCase();
    const amount = Math.abs(micro(row.usdcSize) ?? 0);
    const sign = type === 'TRADE' ? (txt(row.side).toUpperCase() === 'SELL' ? 1 : -1) : (CASH_SIGN[type] ?? 0);
    return { type, micro: sign * amount };
  });
}

/** The sum of the cash effects, micro-USDC. */
export const netCash = (rows) => cashEffects(rows).reduce((sum, e) => sum + e.micro, 0);

// The reward types a ledger keeps.
const LEDGER_TYPES = ['MAKER_REBATE', 'TAKER_REBATE', 'REWARD', 'REFERRAL_REWARD'];
const WINDOW_BACK_S = 30 * 86400;
const WINDOW_AHEAD_S = 86400;

/** Whole unix seconds of a stamp; more than ten integer digits are milliseconds. */
function ledgerSeconds(stamp) {
  const ms = stampMs(stamp);
  return ms === null ? null : Math.floor(ms / 1000);
}

const sixPlaces = (units) => {
  const sign = units < 0 ? '-' : '';
  const digits = String(Math.abs(units)).padStart(7, '0');
  return sign + digits.slice(0, -6) + '.' + digits.slice(-6);
};

/**
 * The ledger of page rows at `nowS` (unix seconds): reward rows of the four
 * types within 30 days back and one day ahead, one per key (the first listed
 * kept), newest first and by the greater key within a second; with their
 * keys, count and sum in micro-USDC.
 */
export function rewardWindow(rows, nowS) {
  const seen = new Set();
  const kept = [];
  for (const row of rows) {
    const type = txt(row.type).trim().toUpperCase();
    if (!LEDGER_TYPES.includes(type)) continue;
    const timestamp = ledgerSeconds(row.timestamp);
    const units = micro(row.usdcSize ?? row.size);
    if (timestamp === null || units === null) continue;
    if (timestamp < nowS - WINDOW_BACK_S || timestamp > nowS + WINDOW_AHEAD_S) continue;
    const hash = txt(row.transactionHash).trim().toLowerCase();
    const transactionHash = /^0x[0-9a-f]{1,128}$/.test(hash) ? hash : '';
    const key = `${transactionHash}|${type}|${sixPlaces(units)}|${timestamp}`;
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push({ key, units, entry: { type, usdcSize: units / 1_000_000, timestamp, transactionHash } });
  }
  kept.sort((a, b) => b.entry.timestamp - a.entry.timestamp || (a.key < b.key ? 1 : a.key > b.key ? -1 : 0));
  return {
    entries: kept.map((k) => k.entry),
    keys: kept.map((k) => k.key),
    count: kept.length,
    micro: kept.reduce((sum, k) => sum + k.units, 0),
  };
}

/**
 * Rebate totals of activity rows by kind, all time and over the 30 days
 * before `nowMs`, in micro-USDC.
 */
export function rebateTotals(rows, nowMs) {
  const out = { takerTotal: 0, taker30d: 0, makerTotal: 0, maker30d: 0 };
  for (const row of rows) {
    const type = txt(row.type).toUpperCase();
    const kind = type === 'TAKER_REBATE' ? 'taker' : type === 'MAKER_REBATE' ? 'maker' : null;
    if (!kind) continue;
    const units = micro(row.usdcSize) ?? 0;
    out[`${kind}Total`] += units;
    const ms = stampMs(row.timestamp);
    if (ms !== null && ms >= nowMs - WINDOW_BACK_S * 1000) out[`${kind}30d`] += units;
  }
  return out;
}

// Thresholds of the taker tiers, whole USDC.
const TIER_THRESHOLDS = [0, 2000, 20000, 200000, 1000000, 4000000, 10000000];

/**
 * The way from tier `tier`'s threshold to the next one's for a whole-dollar
 * volume: progress in parts per million (rounded) and the volume still
 * missing; the top tier has progress 1,000,000 and nothing remaining.
 */
export function tierProgress(tier, volume) {
  const at = TIER_THRESHOLDS[tier];
  const up = TIER_THRESHOLDS[tier + 1];
  if (up === undefined) return { progressPpm: 1000000, remaining: 0 };
  const done = Math.min(Math.max(volume - at, 0), up - at);
  return { progressPpm: Math.round((done * 1000000) / (up - at)), remaining: Math.max(0, up - volume) };
}

const BARE_CONDITION = /^[0-9a-f]{64}$/;
const marketOf = (row) => {
  for (const field of ['conditionId', 'marketId']) {
    const id = txt(row[field]).trim().toLowerCase();
    if (id !== '') return BARE_CONDITION.test(id) ? '0x' + id : id;
  }
  return '';
};

/**
 * Each market's net cash flow over page rows, as the History tab totals a
 * market's group: redemptions that are numbers worth under half a cent left
 * out, a BUY or BACK takes its amount away and any other side adds it (signs
 * as received), in micro-USDC, with the number of rows counted. Rows without
 * a market are not counted.
 */
export function marketNetTotals(rows) {
  const out = {};
  for (const row of rows) {
    const type = txt(row.type).toUpperCase();
    const units = micro(row.usdcSize);
    if (type === 'REDEEM' && typeof row.usdcSize === 'number' && Math.abs(units) < 5000) continue;
    const market = marketOf(row);
    if (market === '') continue;
    const side = txt(row.side).toUpperCase();
    const sign = side === 'BUY' || side === 'BACK' ? -1 : 1;
    const total = (out[market] ??= { micro: 0, count: 0 });
    total.micro += sign * (units ?? 0);
    total.count += 1;
  }
  return out;
}

/**
 * How many of the data API's position rows (its own field names) the
 * Positions tab lists: a redeemable position is settled, and so is one of
 * some shares whose price is exactly zero and that is worth nothing; a
 * position the service gives no price for stays.
 */
export function shownPositionCount(apiRows) {
  const amount = (v) => (typeof v === 'number' ? v : v === undefined || v === null ? 0 : Number(v));
  return apiRows.filter((row) => {
    if (row.redeemable === true) return false;
    const priced = row.current_price !== undefined && row.current_price !== null;
    return !(amount(row.current_size) > 0 && priced && Number(row.current_price) === 0 && amount(row.current_value) === 0);
  }).length;
}

// ---------------------------------------------------------------- analytics

const REWARD_LIKE = ['REWARD', 'REFERRAL_REWARD', 'YIELD'];
const REBATES = ['MAKER_REBATE', 'TAKER_REBATE'];
const MOVES = ['DEPOSIT', 'WITHDRAWAL', 'MIGRATION'];

/** Finite non-negative number of a number or numeric text, else null. */
function nonNegativeOf(...values) {
  for (const v of values) {
    if (typeof v !== 'number' && !(typeof v === 'string' && v.trim() !== '')) continue;
    const n = Number(v);
    if (Number.isFinite(n) && n >= 0) return n;
  }
  return null;
}

/** The fee a trade row lists, micro-USDC: the amount paid, else rate × shares × p × (1 − p) for a taker; null without either. */
function listedFeeMicro(raw) {
  const paid = nonNegativeOf(raw.fees_paid, raw.feesPaid, raw.fee_amount);
  if (paid !== null) return Math.round(paid * 1_000_000);
  const bps = nonNegativeOf(raw.fee_rate_bps, raw.feeRateBps);
  const rate = bps !== null ? bps / 10_000 : nonNegativeOf(raw.feeRate, raw.fee_rate);
  if (rate === null) return null;
  const shares = Number(raw.size);
  const price = Number(raw.price);
  const maker = txt(raw.trader_side ?? raw.traderSide).toUpperCase() === 'MAKER';
  if (!(shares > 0) || !(price > 0 && price < 1) || !(rate > 0) || maker) return 0;
  return Math.round(shares * rate * price * (1 - price) * 1_000_000);
}

/** What a stored record counts as: 'trade', 'rebate', 'reward', 'transfer'; its type and cash in micro-USDC. */
function analyticsRow(record) {
  const type = txt(record.raw?.type ?? record.transactionType).toUpperCase();
  const kind = REBATES.includes(type)
    ? 'rebate'
    : REWARD_LIKE.includes(type) || LEDGER_TYPES.includes(type)
      ? 'reward'
      : MOVES.includes(type)
        ? 'transfer'
        : 'trade';
  const pl = Math.round((Number(record.profitLoss) || 0) * 1_000_000);
  return {
    kind,
    trade: type === 'TRADE',
    micro: type === 'SPLIT' ? -Math.abs(pl) : pl,
    stake: Math.round((Number(record.stake) || 0) * 1_000_000),
    fee: type === 'TRADE' && record.raw && typeof record.raw === 'object' ? listedFeeMicro(record.raw) : null,
    at: new Date(record.settledDate),
  };
}

const localDay = (d) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

/** The profit-and-loss summary of records, money in micro-USDC. */
export function pnlSummary(records) {
  const s = { gross: 0, fees: 0, rebates: 0, rewards: 0, net: 0, trades: 0, feesListed: 0, feesNotListed: 0, rows: 0 };
  let cash = 0;
  for (const record of records) {
    const r = analyticsRow(record);
    if (r.kind === 'transfer') continue;
    s.rows += 1;
    if (r.kind === 'rebate') s.rebates += r.micro;
    else if (r.kind === 'reward') s.rewards += r.micro;
    else {
      cash += r.micro;
      if (!r.trade) continue;
      s.trades += 1;
      if (r.fee === null) s.feesNotListed += 1;
      else {
        s.fees += r.fee;
        s.feesListed += 1;
      }
    }
  }
  s.gross = cash + s.fees;
  s.net = cash + s.rebates + s.rewards;
  return s;
}

const ODDS_EDGES = [
  ['1.01 - 1.20', 1.01], ['1.21 - 1.50', 1.21], ['1.51 - 2.00', 1.51], ['2.01 - 3.00', 2.01],
  ['3.01 - 5.00', 3.01], ['5.01 - 10.00', 5.01], ['10.01 - 50.00', 10.01], ['50.01+', 50.01],
];
const DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

function tally(rows) {
  const t = { bets: 0, wins: 0, losses: 0, profitLoss: 0, stakes: 0 };
  for (const r of rows) {
    t.bets += 1;
    if (r.micro > 0) t.wins += 1;
    if (r.micro < 0) t.losses += 1;
    t.profitLoss += r.micro;
    t.stakes += r.stake;
  }
  return t;
}

/**
 * The analytics figures of archive records (first of each id) over a range of
 * local day keys (either may be null), in the process's time zone; money in
 * micro-USDC: the summary, the headline figures, the daily map over all
 * records, odds bands (present ones, in band order), weekdays (Sunday first)
 * and two-hour slots.
 */
export function analyticsFigures(records, dateFrom = null, dateTo = null) {
  const seen = new Set();
  const unique = records.filter((r) => !r.id || (!seen.has(r.id) && seen.add(r.id)));
  const inRange = unique.filter((record) => {
    const day = Number.isNaN(new Date(record.settledDate).valueOf()) ? null : localDay(new Date(record.settledDate));
    if ((dateFrom || dateTo) && day === null) return false;
    return (!dateFrom || day >= dateFrom) && (!dateTo || day <= dateTo);
  });
  const summary = pnlSummary(inRange);
  const rows = inRange.map((record) => ({ record, ...analyticsRow(record) }));
  const trades = rows.filter((r) => r.trade);
  const stakes = trades.reduce((sum, r) => sum + r.stake, 0);
  const daily = {};
  const byDay = {};
  for (const record of unique) {
    if (analyticsRow(record).kind === 'transfer') continue;
    (byDay[localDay(new Date(record.settledDate))] ??= []).push(record);
  }
  for (const day of Object.keys(byDay).sort()) daily[day] = pnlSummary(byDay[day]);
  const odds = [];
  ODDS_EDGES.forEach(([range, from], i) => {
    const below = ODDS_EDGES[i + 1]?.[1] ?? Infinity;
    const band = rows.filter((r) => r.record.odds >= from && r.record.odds < below);
    if (band.length > 0) odds.push({ range, ...tally(band) });
  });
  const timed = rows.filter((r) => r.kind !== 'transfer' && !Number.isNaN(r.at.valueOf()));
  return {
    summary,
    kpis: {
      numberOfBets: trades.length,
      totalProfit: summary.net,
      totalStakes: stakes,
      roi: stakes > 0 ? (summary.net / stakes) * 100 : 0,
    },
    daily,
    odds,
    weekdays: DAY_NAMES.map((day, i) => ({ day, ...tally(timed.filter((r) => r.at.getDay() === i)) })),
    slots: Array.from({ length: 12 }, (_, i) => ({
      hour: i * 2,
      ...tally(timed.filter((r) => Math.floor(r.at.getHours() / 2) === i)),
    })),
  };
}
