// The exchange's own health as a short, ordered list of items: what its
// status page (or the gateway's copy of it) says, tracked across reads, plus
// what this app sees itself (order refusals, a silent book, reconnects, the
// proxy connection being challenged). Pure: every time comes in as `now`.

export const STATUS_POLL_MS = 60_000;
export const STATUS_READ_TIMEOUT_MS = 8_000;
export const RUNNING_GRACE_MS = 150_000;
export const REPUBLISH_MS = 5 * 60_000;
export const FRESH_MS = 12 * 60_000;
export const FUTURE_SLACK_MS = 60_000;
export const SOON_MS = 10 * 60_000;
export const TODAY_MS = 2 * 60 * 60_000;
export const RESUMING_MS = 2 * 60_000;
export const REJECT_WINDOW_MS = 3 * 60_000;
export const REJECT_KEEP_MS = 6 * 60_000;
export const REJECT_KEEP_COUNT = 20;
export const RECONNECT_WINDOW_MS = 5 * 60_000;
export const RECONNECT_THRESHOLD = 3;
export const RECONNECT_KEEP_COUNT = 50;
export const STANDDOWN_THRESHOLD_MS = 20_000;
export const STANDDOWN_CHECK_MS = 15_000;
export const WAKE_MIN_MS = 250;
export const WAKE_MAX_MS = 30 * 60_000;
export const DISMISS_KEEP_MS = 24 * 60 * 60_000;
export const DISMISS_KEEP_COUNT = 100;
const LIST_CAP = 20;

export type StatusLevel =
  | 'maintenance'
  | 'incident'
  | 'maintenanceSoon'
  | 'resuming'
  | 'bookDelayed'
  | 'altChallenged'
  | 'maintenanceToday'
  | 'maintenanceLater';

export type StatusTone = 'critical' | 'red' | 'amber' | 'info';

export const LEVELS: Readonly<Record<StatusLevel, { order: number; tone: StatusTone; dismissible: boolean }>> = {
  maintenance: { order: 0, tone: 'critical', dismissible: false },
  incident: { order: 1, tone: 'red', dismissible: true },
  maintenanceSoon: { order: 2, tone: 'amber', dismissible: true },
  resuming: { order: 3, tone: 'amber', dismissible: true },
  bookDelayed: { order: 4, tone: 'amber', dismissible: true },
  altChallenged: { order: 4, tone: 'amber', dismissible: true },
  maintenanceToday: { order: 5, tone: 'amber', dismissible: true },
  maintenanceLater: { order: 6, tone: 'info', dismissible: true },
};

export const isStatusLevel = (level: unknown): level is StatusLevel =>
  typeof level === 'string' && Object.hasOwn(LEVELS, level);

export type PageStatus = 'UP' | 'HASISSUES' | 'UNDERMAINTENANCE' | 'UNKNOWN';

export interface StatusIncident {
  id: string;
  name: string;
  status: string;
  impact: string;
  started: number | null;
}

export interface StatusMaintenance {
  id: string;
  name: string;
  status: string;
  start: number | null;
  durationMinutes: number | null;
}

export interface StatusComponent {
  name: string;
  group: string | null;
  status: string;
}

export interface RunningMaintenance {
  id: string;
  name: string;
  seenAt: number;
  end: number | null;
}

export interface EndedMaintenance {
  id: string;
  name: string;
  endedAt: number;
}

interface Tracked {
  running?: RunningMaintenance[];
  ended?: EndedMaintenance[];
}

export interface AvailableStatus extends Tracked {
  available: true;
  stale: false;
  source: 'page' | 'gateway';
  page: PageStatus;
  incidents: StatusIncident[];
  maintenances: StatusMaintenance[];
  components: StatusComponent[];
  fetchedAt: number;
  readAt: number;
}

export interface UnavailableStatus extends Tracked {
  available: false;
  readAt: number;
}

export type RidivedazaStatus = AvailableStatus | UnavailableStatus;

export interface StatusItem {
  id: string;
  level: StatusLevel;
  key: string;
  name?: string;
  nameKey?: string;
  parts: string[];
  source: 'page' | 'app';
  since?: number;
  until?: number;
  at?: number;
  durationMinutes?: number;
}

// --- cleaning ---------------------------------------------------------------

type Bag = Record<string, unknown>;
const bagOf = (value: unknown): Bag | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : null;
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function cleanText(value: unknown): string {
  if (typeof value === 'number') return Number.isFinite(value) ? String(value).slice(0, 200) : '';
  return typeof value === 'string' ? value.trim().slice(0, 200) : '';
}

export const statusWord = (value: unknown): string => cleanText(value).slice(0, 40).toUpperCase();

export function statusTime(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value === 'number') {
    if (!Number.isFinite(value) || value <= 0) return null;
    return value < 100_000_000_000 ? value * 1000 : value;
  }
  if (typeof value !== 'string') return null;
  const parsed = Date.parse(value);
  return Number.isFinite(parsed) ? parsed : null;
}

export const statusDuration = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.round(value) : null;

const PAGE_WORDS: ReadonlySet<string> = new Set(['UP', 'HASISSUES', 'UNDERMAINTENANCE']);
const pageStatusOf = (value: unknown): PageStatus => {
  const word = statusWord(value);
  return PAGE_WORDS.has(word) ? (word as PageStatus) : 'UNKNOWN';
};

// Perpetuals run on the same status page but not through this app.
const PERPETUALS = /\bperp(?:s|etuals?)?\b/i;
const OURS = /predict|clob/i;
const countsByName = (name: string): boolean => !PERPETUALS.test(name) || OURS.test(name);

// Entries with an id (else their name) that concern this app, at most 20.
function namedEntries<T>(raw: unknown, make: (bag: Bag, id: string, name: string) => T): T[] {
  const out: T[] = [];
  for (const entry of listOf(raw)) {
    const bag = bagOf(entry);
    if (!bag) continue;
    const name = cleanText(bag.name);
    const id = cleanText(bag.id) || name;
    if (!id || !countsByName(name)) continue;
    out.push(make(bag, id, name));
    if (out.length >= LIST_CAP) break;
  }
  return out;
}

const incidentsOf = (raw: unknown): StatusIncident[] =>
  namedEntries(raw, (bag, id, name) => ({
    id,
    name,
    status: statusWord(bag.status),
    impact: statusWord(bag.impact),
    started: statusTime(bag.started),
  }));

const maintenancesOf = (raw: unknown, durationField: 'duration' | 'durationMinutes'): StatusMaintenance[] =>
  namedEntries(raw, (bag, id, name) => ({
    id,
    name,
    status: statusWord(bag.status),
    start: statusTime(bag.start),
    durationMinutes: statusDuration(bag[durationField]),
  }));

const groupOf = (value: unknown): string | null => {
  const text = typeof value === 'string' ? cleanText(value) : cleanText(bagOf(value)?.name);
  return text || null;
};

function componentsOf(raw: unknown): StatusComponent[] {
  const all = listOf(raw)
    .map(bagOf)
    .filter((bag): bag is Bag => bag !== null)
    .map((bag) => ({ name: cleanText(bag.name), group: groupOf(bag.group), status: statusWord(bag.status) }));
  const groupNames = new Set(all.map((c) => c.group?.toLowerCase()).filter(Boolean));
  const out: StatusComponent[] = [];
  for (const c of all) {
    if (!c.name || !c.status || c.status === 'OPERATIONAL') continue;
    if (PERPETUALS.test(c.name) || (c.group !== null && PERPETUALS.test(c.group))) continue;
    if (/^web\s?app$/i.test(c.name) || groupNames.has(c.name.toLowerCase())) continue;
    out.push(c);
    if (out.length >= LIST_CAP) break;
  }
  return out;
}

/** A snapshot from the status page's two documents, or null when the summary has no page. */
export function snapshotFromPage(summary: unknown, components: unknown, now: number): AvailableStatus | null {
  const body = bagOf(summary);
  const page = bagOf(body?.page);
  if (!body || !page) return null;
  return {
    available: true,
    stale: false,
    source: 'page',
    page: pageStatusOf(page.status),
    incidents: incidentsOf(body.activeIncidents),
    maintenances: maintenancesOf(body.activeMaintenances, 'duration'),
    components: componentsOf(bagOf(components)?.components),
    fetchedAt: now,
    readAt: now,
  };
}

/** A snapshot from the gateway's copy, or null when it is not available or stale. */
export function snapshotFromGateway(answer: unknown, now: number): AvailableStatus | null {
  const body = bagOf(answer);
  if (!body || body.available !== true || body.stale === true) return null;
  return {
    available: true,
    stale: false,
    source: 'gateway',
    page: pageStatusOf(body.page),
    incidents: incidentsOf(body.incidents),
    maintenances: maintenancesOf(body.maintenances, 'durationMinutes'),
    components: componentsOf(body.components),
    fetchedAt: statusTime(body.fetchedAt) ?? now,
    readAt: now,
  };
}

// --- maintenance phases and tracking ------------------------------------------

export type MaintenancePhase = 'done' | 'running' | 'planned';

export const maintenanceEnd = (m: StatusMaintenance): number | null =>
  m.start !== null && m.durationMinutes !== null ? m.start + m.durationMinutes * 60_000 : null;

export function maintenancePhase(m: StatusMaintenance, now: number): MaintenancePhase {
  if (m.status === 'COMPLETED') return 'done';
  if (m.status === 'INPROGRESS') return 'running';
  if (m.start === null || m.start > now) return 'planned';
  const end = maintenanceEnd(m);
  return end !== null && end <= now ? 'done' : 'running';
}

/** The new snapshot with the maintenances seen running and those that just ended. */
export function trackStatus(previous: RidivedazaStatus | null, next: RidivedazaStatus, now: number): RidivedazaStatus {
  const ended = (previous?.ended ?? []).filter((e) => now - e.endedAt < RESUMING_MS);
  if (!next.available) return { ...next, running: previous?.running ?? [], ended };
  const running: RunningMaintenance[] = next.maintenances
    .filter((m) => maintenancePhase(m, now) === 'running')
    .map((m) => ({ id: m.id, name: m.name, seenAt: now, end: maintenanceEnd(m) }));
  const runningIds = new Set(running.map((r) => r.id));
  const endedIds = new Set(ended.map((e) => e.id));
  for (const was of previous?.running ?? []) {
    if (runningIds.has(was.id) || endedIds.has(was.id)) continue;
    let endedAt: number | null = null;
    if (now - was.seenAt <= RUNNING_GRACE_MS) endedAt = now;
    else if (was.end !== null && was.end > was.seenAt && was.end <= now) endedAt = was.end;
    if (endedAt === null) continue;
    ended.push({ id: was.id, name: was.name, endedAt });
    endedIds.add(was.id);
  }
  for (const m of next.maintenances) {
    const end = maintenanceEnd(m);
    if (m.status !== 'COMPLETED' || end === null || endedIds.has(m.id)) continue;
    if (end <= now && now - end < RESUMING_MS) {
      ended.push({ id: m.id, name: m.name, endedAt: end });
      endedIds.add(m.id);
    }
  }
  return { ...next, running, ended };
}

function content(status: RidivedazaStatus): string {
  const { readAt: _r, running: _u, ...rest } = status as RidivedazaStatus & { fetchedAt?: number };
  delete (rest as { fetchedAt?: number }).fetchedAt;
  return JSON.stringify(rest);
}

/** Whether main writes this tracked snapshot for every window. */
export function shouldPublish(published: RidivedazaStatus | null, tracked: RidivedazaStatus): boolean {
  if (!published) return true;
  if (content(published) !== content(tracked)) return true;
  return tracked.readAt - published.readAt >= REPUBLISH_MS;
}

// --- app signals ------------------------------------------------------------

export interface StatusReject {
  kind: string;
  at: number;
}

const REJECT_THRESHOLDS: Readonly<Record<string, number>> = { maintenance: 1, server: 2, rateLimit: 3, challenged: 1 };
const ORDER_KINDS = ['maintenance', 'server', 'rateLimit'] as const;

/** The shared reject list with one more reject, pruned to 6 min and the newest 20. */
export function addReject(rejects: readonly StatusReject[], reject: StatusReject, now: number): StatusReject[] {
  return [...rejects, reject]
    .filter((r) => now - r.at <= REJECT_KEEP_MS)
    .sort((a, b) => a.at - b.at)
    .slice(-REJECT_KEEP_COUNT);
}

export interface RejectSignal {
  since: number;
  last: number;
}

export function rejectSignal(rejects: readonly StatusReject[], kind: string, now: number): RejectSignal | null {
  const ofKind = rejects
    .filter((r) => r.kind === kind && Number.isFinite(r.at))
    .map((r) => r.at)
    .sort((a, b) => a - b);
  const threshold = REJECT_THRESHOLDS[kind] ?? 1;
  for (let i = ofKind.length - 1; i >= 0; i -= 1) {
    const at = ofKind[i]!;
    if (now - at > REJECT_WINDOW_MS) break;
    const counted = ofKind.filter((t) => t <= at && at - t <= REJECT_WINDOW_MS).length;
    if (counted >= threshold) return { since: ofKind[0]!, last: at };
  }
  return null;
}

export function orderSignal(
  rejects: readonly StatusReject[],
  now: number,
): (RejectSignal & { kind: (typeof ORDER_KINDS)[number] }) | null {
  for (const kind of ORDER_KINDS) {
    const signal = rejectSignal(rejects, kind, now);
    if (signal) return { ...signal, kind };
  }
  return null;
}

export const keepReconnects = (times: readonly number[], now: number): number[] =>
  times.filter((t) => now - t <= RECONNECT_WINDOW_MS).slice(-RECONNECT_KEEP_COUNT);

export function reconnectSignal(times: readonly number[], now: number): { since: number; until: number } | null {
  const recent = keepReconnects(times, now).sort((a, b) => a - b);
  if (recent.length < RECONNECT_THRESHOLD) return null;
  return { since: recent[0]!, until: recent[recent.length - RECONNECT_THRESHOLD]! + RECONNECT_WINDOW_MS };
}

// --- items ------------------------------------------------------------------

const PART_PATTERNS: readonly [RegExp, string][] = [
  [/clob\s*websocket|order\s?book/i, 'orderBookWs'],
  [/websocket|rtds|real[\s-]?time/i, 'liveDataWs'],
  [/trading api|clob|\border\b/i, 'tradingApi'],
  [/market|position data|data api/i, 'marketData'],
  [/settle|polygon|on-?chain|\brpc\b/i, 'settlement'],
  [/account|auth|log\s?in|sign[\s-]?in/i, 'login'],
];

/** The part key of a component name, or the name itself. */
export const partOf = (name: string): string => PART_PATTERNS.find(([re]) => re.test(name))?.[1] ?? name;

const partsOf = (components: readonly StatusComponent[]): string[] => [
  ...new Set(components.map((c) => partOf(c.name))),
];

export interface StatusSignals {
  rejects: readonly StatusReject[];
  bookSilentSince: number | null;
  reconnects: readonly number[];
  standDownSince: number | null;
  mode: 'direct' | 'proxy';
}

export const isFresh = (status: RidivedazaStatus | null, now: number): status is AvailableStatus =>
  !!status && status.available && now - status.readAt < FRESH_MS && status.readAt - now <= FUTURE_SLACK_MS;

function item(fields: Omit<StatusItem, 'key' | 'parts'> & { parts?: string[] }): StatusItem {
  const out: StatusItem = { parts: [], ...fields, key: `${fields.id}:${fields.level}` };
  for (const k of ['since', 'until', 'at', 'durationMinutes'] as const) if (out[k] == null) delete out[k];
  return out;
}

function pageItems(status: AvailableStatus, now: number): StatusItem[] {
  const items: StatusItem[] = [];
  const inMaintenance = status.components.filter((c) => c.status === 'UNDERMAINTENANCE');
  const degraded = status.components.filter((c) => c.status !== 'UNDERMAINTENANCE');
  let anyRunning = false;
  for (const m of status.maintenances) {
    const phase = maintenancePhase(m, now);
    const id = `mnt:${m.id}`;
    const base = { id, name: m.name, source: 'page' as const, durationMinutes: m.durationMinutes ?? undefined };
    if (phase === 'running') {
      anyRunning = true;
      items.push(
        item({
          ...base,
          level: 'maintenance',
          since: m.start ?? undefined,
          until: maintenanceEnd(m) ?? undefined,
          parts: partsOf(inMaintenance),
        }),
      );
    } else if (phase === 'planned' && m.start !== null) {
      const ahead = m.start - now;
      const level = ahead <= SOON_MS ? 'maintenanceSoon' : ahead <= TODAY_MS ? 'maintenanceToday' : 'maintenanceLater';
      items.push(item({ ...base, level, at: m.start }));
    }
  }
  if (!anyRunning && inMaintenance.length > 0)
    items.push(
      item({
        id: 'mnt:parts',
        level: 'maintenance',
        nameKey: 'pmStatus.name.partsMaintenance',
        parts: partsOf(inMaintenance),
        source: 'page',
      }),
    );
  const open = status.incidents.filter((i) => i.status !== 'RESOLVED');
  for (const i of open)
    items.push(
      item({
        id: `inc:${i.id}`,
        level: 'incident',
        name: i.name || undefined,
        since: i.started ?? undefined,
        parts: partsOf(degraded),
        source: 'page',
      }),
    );
  if (open.length === 0 && degraded.length > 0)
    items.push(
      item({
        id: 'inc:parts',
        level: 'incident',
        nameKey: 'pmStatus.name.partsDegraded',
        parts: partsOf(degraded),
        source: 'page',
      }),
    );
  for (const e of status.ended ?? []) {
    if (now - e.endedAt >= RESUMING_MS || e.endedAt > now) continue;
    items.push(
      item({
        id: `res:${e.id}`,
        level: 'resuming',
        name: e.name || undefined,
        since: e.endedAt,
        at: e.endedAt + RESUMING_MS,
        source: 'page',
      }),
    );
  }
  return items;
}

const sortTime = (i: StatusItem): number => i.at ?? i.since ?? 0;

/** Every item, in display order. */
export function statusItems(status: RidivedazaStatus | null, signals: StatusSignals, now: number): StatusItem[] {
  const items = isFresh(status, now) ? pageItems(status, now) : [];
  const orders = orderSignal(signals.rejects, now);
  if (orders)
    items.push(
      item({
        id: 'orders',
        level: 'incident',
        nameKey: `pmStatus.name.orders.${orders.kind}`,
        since: orders.since,
        until: orders.last + REJECT_WINDOW_MS,
        parts: ['tradingApi'],
        source: 'app',
      }),
    );
  const reconnect = reconnectSignal(signals.reconnects, now);
  if (signals.bookSilentSince !== null || reconnect) {
    const since = Math.min(signals.bookSilentSince ?? Infinity, reconnect?.since ?? Infinity);
    items.push(
      item({
        id: `book@${since}`,
        level: 'bookDelayed',
        nameKey: signals.bookSilentSince !== null ? 'pmStatus.name.bookSilent' : 'pmStatus.name.bookReconnecting',
        since,
        parts: ['orderBookWs'],
        source: 'app',
      }),
    );
  }
  if (signals.mode === 'proxy') {
    const challenged = rejectSignal(signals.rejects, 'challenged', now);
    if (challenged || signals.standDownSince !== null) {
      const since = Math.min(challenged?.since ?? Infinity, signals.standDownSince ?? Infinity);
      items.push(
        item({
          id: `alt@${since}`,
          level: 'altChallenged',
          nameKey: 'pmStatus.name.altChallenged',
          since,
          source: 'app',
        }),
      );
    }
  }
  return items
    .map((it, index) => ({ it, index }))
    .sort(
      (a, b) =>
        LEVELS[a.it.level].order - LEVELS[b.it.level].order || sortTime(a.it) - sortTime(b.it) || a.index - b.index,
    )
    .map(({ it }) => it);
}

/** How long until the items may change without a new read, within 250 ms .. 30 min. */
export function wakeDelay(status: RidivedazaStatus | null, signals: StatusSignals, now: number): number {
  const moments: number[] = [];
  if (status?.available) {
    if (status.incidents.length + status.maintenances.length + status.components.length > 0)
      moments.push(status.readAt + FRESH_MS);
    for (const m of status.maintenances) {
      if (m.start !== null) moments.push(m.start - TODAY_MS, m.start - SOON_MS, m.start);
      const end = maintenanceEnd(m);
      if (end !== null) moments.push(end);
    }
  }
  for (const e of status?.ended ?? []) moments.push(e.endedAt + RESUMING_MS);
  for (const r of signals.rejects) moments.push(r.at + REJECT_WINDOW_MS);
  const reconnect = reconnectSignal(signals.reconnects, now);
  if (reconnect) moments.push(reconnect.until);
  const next = Math.min(...moments.filter((t) => Number.isFinite(t) && t > now));
  const delay = Number.isFinite(next) ? next - now : WAKE_MAX_MS;
  return Math.min(WAKE_MAX_MS, Math.max(WAKE_MIN_MS, delay));
}

// --- dismissals -------------------------------------------------------------

export type Dismissals = Record<string, number>;

function pruneDismissals(entries: [string, number][], now: number): Dismissals {
  const kept = entries
    .filter(([, at]) => typeof at === 'number' && now - at < DISMISS_KEEP_MS)
    .sort((a, b) => b[1] - a[1])
    .slice(0, DISMISS_KEEP_COUNT);
  return Object.fromEntries(kept);
}

export function dismissItem(
  dismissed: Dismissals,
  target: Partial<StatusItem> | null | undefined,
  now: number,
): Dismissals {
  if (!target?.key || target.level === 'maintenance') return dismissed;
  return pruneDismissals([...Object.entries(dismissed ?? {}), [target.key, now]], now);
}

/** The dismissals without those of incident items. */
export const reopenIncidents = (dismissed: Dismissals): Dismissals =>
  Object.fromEntries(Object.entries(dismissed ?? {}).filter(([key]) => !key.endsWith(':incident')));

export function splitItems(
  items: readonly StatusItem[],
  dismissed: Dismissals,
): { visible: StatusItem[]; minimised: StatusItem[] } {
  const visible: StatusItem[] = [];
  const minimised: StatusItem[] = [];
  for (const it of items) {
    const isDismissed = LEVELS[it.level].dismissible && Object.hasOwn(dismissed ?? {}, it.key);
    if (!isDismissed) visible.push(it);
    else if (it.level === 'incident') minimised.push(it);
  }
  return { visible, minimised };
}
