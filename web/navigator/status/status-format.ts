// How a status item reads: its tone's colours, times in the trader's
// language, its texts and its countdown. Pure: the clock, the language and
// the translator come in.

import { LEVELS, isStatusLevel, type StatusItem, type StatusTone } from './status-items';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface ToneColours {
  wash: string;
  line: string;
  dot: string;
  badge: string;
}

export const TONE_COLOURS: Readonly<Record<StatusTone, ToneColours>> = {
  critical: {
    wash: 'var(--zv-neg-fill)',
    line: 'var(--zv-neg-fill-hover)',
    dot: '#ffffff',
    badge: 'var(--zv-neg-fill)',
  },
  red: { wash: 'var(--zv-neg-wash)', line: 'var(--zv-neg-line)', dot: 'var(--zv-neg)', badge: 'var(--zv-neg-wash)' },
  amber: {
    wash: 'var(--zv-warn-wash)',
    line: 'var(--zv-warn-line)',
    dot: 'var(--zv-warn-text)',
    badge: 'var(--zv-warn-wash)',
  },
  info: {
    wash: 'var(--zv-info-wash)',
    line: 'var(--zv-info-line)',
    dot: 'var(--zv-info-text)',
    badge: 'var(--zv-info-wash)',
  },
};

export const toneOf = (item: Pick<StatusItem, 'level'> | null | undefined): StatusTone =>
  item && isStatusLevel(item.level) ? LEVELS[item.level].tone : 'info';

/** A background: the wash alone for critical, else laid over the surface colour. */
export function toneBackground(tone: StatusTone, surface: '--zv-s1' | '--zv-s2'): string {
  const { wash } = TONE_COLOURS[tone];
  return tone === 'critical' ? wash : `linear-gradient(${wash}, ${wash}), var(${surface})`;
}

/** The interface language, or the system's own under the translation test mode. */
export const formatLocale = (language: string | undefined): string | undefined =>
  !language || language === 'cimode' ? undefined : language;

export function formatTime(at: number, locale: string | undefined): string {
  const options: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' };
  try {
    return new Intl.DateTimeFormat(locale, options).format(at);
  } catch {
    return new Intl.DateTimeFormat(undefined, options).format(at);
  }
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** The time alone today, else short weekday, day and short month, then the time. */
export function formatMoment(at: unknown, now: number, locale: string | undefined): string {
  if (typeof at !== 'number' || !Number.isFinite(at)) return '';
  const time = formatTime(at, locale);
  if (sameDay(new Date(at), new Date(now))) return time;
  const options: Intl.DateTimeFormatOptions = { weekday: 'short', day: 'numeric', month: 'short' };
  let day: string;
  try {
    day = new Intl.DateTimeFormat(locale, options).format(at);
  } catch {
    day = new Intl.DateTimeFormat(undefined, options).format(at);
  }
  return `${day} ${time}`;
}

export interface FormatContext {
  t: Translate;
  now: number;
  locale: string | undefined;
}

const levelKey = (prefix: string, item: Pick<StatusItem, 'level'>): string | null =>
  isStatusLevel(item.level) ? `${prefix}.${item.level}` : null;

const text = (t: Translate, key: string | null, values?: Record<string, unknown>): string => {
  if (!key) return '';
  const out = t(key, values);
  return typeof out === 'string' ? out : '';
};

export function formatWhen(item: StatusItem, { t, now, locale }: FormatContext): string {
  const moment = formatMoment(item.at, now, locale);
  if (typeof item.durationMinutes !== 'number' || !Number.isFinite(item.durationMinutes)) return moment;
  return `${moment} · ${text(t, 'pmStatus.duration', { minutes: item.durationMinutes })}`;
}

export const itemName = (item: StatusItem, t: Translate): string =>
  item.name ? item.name : item.nameKey ? text(t, item.nameKey) : '';

export interface ItemTexts {
  label: string;
  sentence: string;
  short: string;
  badge: string;
  name: string;
}

export function itemTexts(item: StatusItem, context: FormatContext): ItemTexts {
  const when = formatWhen(item, context);
  const { t } = context;
  return {
    label: text(t, levelKey('pmStatus.label', item), { when }),
    sentence: text(t, levelKey('pmStatus.text', item), { when }),
    short: text(t, levelKey('pmStatus.short', item), { when }),
    badge: text(t, levelKey('pmStatus.badge', item)),
    name: itemName(item, t),
  };
}

const COUNTED: ReadonlySet<string> = new Set(['maintenanceSoon', 'resuming']);

/** m:ss to the item's `at`, seconds rounded up, never below 0:00; null when it shows none. */
export function countdown(item: StatusItem, now: number): string | null {
  if (!COUNTED.has(item.level) || typeof item.at !== 'number' || !Number.isFinite(item.at)) return null;
  const seconds = Math.max(0, Math.ceil((item.at - now) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export const hasCountdown = (item: StatusItem): boolean =>
  COUNTED.has(item.level) && typeof item.at === 'number' && Number.isFinite(item.at);

/** The card's time line for the item's level. */
export function timeLine(item: StatusItem, context: FormatContext): string {
  const { t, now, locale } = context;
  const moment = (at: unknown) => formatMoment(at, now, locale);
  switch (item.level) {
    case 'maintenance': {
      const parts: string[] = [];
      if (moment(item.since)) parts.push(text(t, 'pmStatus.since', { time: moment(item.since) }));
      if (moment(item.until)) parts.push(text(t, 'pmStatus.ends', { time: moment(item.until) }));
      return parts.join(' · ');
    }
    case 'maintenanceSoon':
    case 'maintenanceToday':
    case 'maintenanceLater': {
      const when = formatWhen(item, context);
      return when ? text(t, 'pmStatus.starts', { time: when }) : '';
    }
    case 'resuming':
      return moment(item.since) ? text(t, 'pmStatus.ended', { time: moment(item.since) }) : '';
    default:
      return moment(item.since) ? text(t, 'pmStatus.since', { time: moment(item.since) }) : '';
  }
}

/** The text of an "Affects" chip: the part key's text, or the component's own name. */
export function partText(part: string, t: Translate): string {
  const key = `pmStatus.part.${part}`;
  const out = t(key);
  return typeof out === 'string' && out !== key ? out : part;
}
