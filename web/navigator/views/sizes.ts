// The three size presets of the board's rows and boxes, and the date texts of
// their time column.

export type SizeName = 'list' | 'card' | 'featured';

export interface SizePreset {
  name: SizeName;
  header: string;
  headerLogo: string;
  headerFlag: string;
  row: string;
  clock: string;
  day: string;
  time: string;
  score: string;
  sets: string;
  setsEdge: string;
  name_: string;
  crest: string;
  flag: string;
  pills: readonly [number, number, number];
  pillText: string;
  volume: string;
  lineH: string;
  mo: string;
  futureRows: number;
  backdrop: string;
  section: string;
}

const PRESETS: Readonly<Record<SizeName, SizePreset>> = Object.freeze({
  list: {
    name: 'list',
    header: 'px-2 py-0.5 text-xs gap-2',
    headerLogo: 'w-4 h-4',
    headerFlag: '0.85rem',
    row: 'px-2 py-1 text-xs gap-x-1.5',
    clock: 'text-sm',
    day: 'text-[10px]',
    time: '',
    score: 'w-4 text-sm',
    sets: 'text-sm gap-1',
    setsEdge: 'pr-1.5',
    name_: 'text-sm gap-1',
    crest: 'w-4 h-4',
    flag: 'w-3.5 h-3.5',
    pills: [42, 84, 114],
    pillText: 'text-xs my-0.5',
    volume: '',
    lineH: 'h-4',
    mo: 'px-1 text-[11px]',
    futureRows: 2,
    backdrop: '3/5',
    section: '',
  },
  card: {
    name: 'card',
    header: 'px-3 py-1.5 text-sm gap-3',
    headerLogo: 'w-5 h-5',
    headerFlag: '1.05rem',
    row: 'flex-1 px-3 py-2 text-sm gap-x-2.5 gap-y-1',
    clock: 'text-base',
    day: 'text-xs',
    time: 'text-sm',
    score: 'w-5 text-base',
    sets: 'text-base gap-1.5',
    setsEdge: 'pr-2',
    name_: 'text-base gap-1.5',
    crest: 'w-5 h-5',
    flag: 'w-4 h-4',
    pills: [56, 112, 156],
    pillText: 'text-sm my-0.5 py-0.5',
    volume: 'text-sm',
    lineH: 'h-5',
    mo: 'px-1.5 text-xs',
    futureRows: 2,
    backdrop: '3/5',
    section: 'h-full flex flex-col',
  },
  featured: {
    name: 'featured',
    header: 'px-3 py-2 text-base gap-3',
    headerLogo: 'w-6 h-6',
    headerFlag: '1.2rem',
    row: 'flex-1 px-3 py-3 text-base gap-x-3 gap-y-2.5',
    clock: 'text-lg',
    day: 'text-xs',
    time: 'text-sm',
    score: 'w-6 text-lg',
    sets: 'text-lg gap-1.5',
    setsEdge: 'pr-2',
    name_: 'text-lg font-semibold gap-2',
    crest: 'w-6 h-6',
    flag: 'w-5 h-5',
    pills: [64, 128, 180],
    pillText: 'text-base my-0.5 py-0.5',
    volume: 'text-base',
    lineH: 'h-6',
    mo: 'px-2 text-sm',
    futureRows: 4,
    backdrop: '2/3',
    section: 'h-full flex flex-col',
  },
});

export function boardSize(name: unknown): SizePreset {
  return name === 'card' || name === 'featured' ? PRESETS[name] : PRESETS.list;
}

/** The pill width for 1, 2 or 3 prices; any other count takes the two-price width. */
export function pillWidth(size: SizePreset, count: number): number {
  if (count === 1) return size.pills[0];
  if (count === 3) return size.pills[2];
  return size.pills[1];
}

export function pillColumns(count: number): string {
  return count === 3 ? 'repeat(3, minmax(0, 1fr))' : 'repeat(2, minmax(0, 1fr))';
}

/** The separator after a sets-won cell: full height, the preset's right spacing, a faint white border. */
export function setsEdge(size: SizePreset): string {
  return `self-stretch ${size.setsEdge} border-r border-white/30`;
}

const dayFormat = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' });

export function shortDay(ms: number): string {
  return Number.isFinite(ms) ? dayFormat.format(ms) : '';
}

export function clockTime(ms: number): string {
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export function isToday(ms: number, now: number = Date.now()): boolean {
  if (!Number.isFinite(ms)) return false;
  const a = new Date(ms);
  const b = new Date(now);
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}
