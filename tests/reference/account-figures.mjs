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
