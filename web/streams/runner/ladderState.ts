// Ladder states: price (as text) → cell of amounts. `lay` holds what can be
// backed (the `atb` levels) and `back` what can be laid (`atl`): the names
// cross on purpose, as the ladder columns read. Writes copy the state once
// and each touched cell once; a change that changes nothing gives the same
// state back.

import { finite, levelOf, listOf, readKey, round4, type Fields } from './shared';

export interface LadderCell {
  readonly lay: number;
  readonly back: number;
  readonly traded: number;
  readonly ownTraded?: number;
  readonly ownTradedIds?: readonly string[];
}

export type LadderState = Readonly<Record<string, LadderCell>>;

export const EMPTY_CELL: LadderCell = Object.freeze({ lay: 0, back: 0, traded: 0 });

export type Convert = (amount: number) => number;

export const priceKey = (price: number): string => String(price);

export function emptyState(prices: readonly (number | string)[]): LadderState {
  const state: Record<string, LadderCell> = {};
  for (const price of prices) state[String(price)] = EMPTY_CELL;
  return state;
}

/**
 * A copy of a state. A ladder has more prices than an object keeps in its fast form, and a
 * spread of such an object is several times slower than setting its keys one by one.
 */
function copyOf(state: LadderState): Record<string, LadderCell> {
  const copy: Record<string, LadderCell> = {};
  const keys = keysOf(state);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i] as string;
    // An assignment to this one key would set the prototype instead.
    if (key === '__proto__') return { ...state };
    copy[key] = state[key] as LadderCell;
  }
  return copy;
}

/** The keys of states, in their own order: a writer's state has its base's keys and the ones it added. */
const stateKeys = new WeakMap<LadderState, readonly string[]>();

function keysOf(state: LadderState): readonly string[] {
  let keys = stateKeys.get(state);
  if (!keys) {
    keys = Object.keys(state);
    stateKeys.set(state, keys);
  }
  return keys;
}

/** A key an object lists before all others, in numeric order, wherever it was added. */
const isIndexKey = (key: string) => /^(?:0|[1-9]\d*)$/.test(key) && Number(key) < 4_294_967_295;

/** A writer that copies the state on its first write and each cell on its first touch. */
class StateWriter {
  private copy: Record<string, LadderCell> | null = null;
  private readonly touched = new Set<string>();
  private readonly created: string[] = [];
  /** Keys the base lacked, in the order they were added. */
  private readonly added: string[] = [];

  constructor(private readonly base: LadderState) {}

  get(key: string): LadderCell | undefined {
    return (this.copy ?? this.base)[key];
  }

  set(key: string, patch: Partial<LadderCell>): void {
    const current = this.get(key);
    const same =
      current !== undefined &&
      Object.entries(patch).every(([field, value]) => current[field as keyof LadderCell] === value);
    if (same) return;
    this.copy ??= copyOf(this.base);
    if (this.touched.has(key)) {
      // The copy made on the first touch is this writer's own.
      Object.assign(this.copy[key] as LadderCell, patch);
      return;
    }
    this.touched.add(key);
    if (current === undefined && !Object.hasOwn(this.copy, key)) this.added.push(key);
    this.copy[key] = { ...(current ?? EMPTY_CELL), ...patch };
  }

  /** A cell for a new price, empty, without counting as a change of amounts. */
  ensure(key: string): void {
    if (this.get(key) !== undefined) return;
    this.copy ??= copyOf(this.base);
    this.copy[key] = EMPTY_CELL;
    this.created.push(key);
    this.added.push(key);
  }

  result(): LadderState {
    if (!this.copy) return this.base;
    // A derivation serves the step after it only: dropping the one behind the base keeps a
    // runner from holding every state it ever had.
    const behind = derivations.get(this.base);
    if (behind) derivations.delete(behind.from);
    derivations.set(this.copy, { from: this.base, touched: [...this.touched, ...this.created] });
    const baseKeys = keysOf(this.base);
    if (this.added.length === 0) stateKeys.set(this.copy, baseKeys);
    else if (!this.added.some(isIndexKey)) stateKeys.set(this.copy, [...baseKeys, ...this.added]);
    return this.copy;
  }
}

/** How a state was made from another by a writer: the keys it touched. */
export interface Derivation {
  from: LadderState;
  touched: readonly string[];
}

const derivations = new WeakMap<LadderState, Derivation>();

export const derivationOf = (state: LadderState): Derivation | undefined => derivations.get(state);

const levelsOf = (value: unknown): [number, number][] =>
  listOf(value)
    .map(levelOf)
    .filter((level): level is [number, number] => level !== undefined);

/** The ladder of a runner from its levels, on the empty state of its prices. */
export function ladderFromLevels(
  base: LadderState,
  change: Fields,
  current: LadderState | null,
  convert: Convert,
): LadderState {
  const writer = new StateWriter(base);
  for (const [price, amount] of levelsOf(change.atb)) writer.set(priceKey(price), { lay: round4(convert(amount)) });
  for (const [price, amount] of levelsOf(change.atl)) writer.set(priceKey(price), { back: round4(convert(amount)) });
  const traded = levelsOf(change.trd);
  if (traded.length > 0) {
    for (const [price, amount] of traded) writer.set(priceKey(price), { traded: round4(convert(amount)) });
  } else if (current) {
    for (const [key, cell] of Object.entries(current)) {
      if (cell.traded > 0 && writer.get(key) !== undefined) writer.set(key, { traded: cell.traded });
    }
  }
  addOwnTrades(writer, change._ownTrd, convert);
  return writer.result();
}

function addOwnTrades(writer: StateWriter, entries: unknown, convert: Convert): void {
  for (const entry of listOf(entries)) {
    if (!Array.isArray(entry)) continue;
    const price = finite(entry[0]);
    const amount = finite(entry[1]);
    const id = String(entry[2] ?? '');
    if (price === undefined || amount === undefined || !(amount > 0)) continue;
    const key = priceKey(price);
    const cell = writer.get(key) ?? EMPTY_CELL;
    const ids = cell.ownTradedIds ?? [];
    if (id !== '' && ids.includes(id)) continue;
    writer.set(key, {
      ownTraded: round4((cell.ownTraded ?? 0) + convert(amount)),
      ownTradedIds: id === '' ? ids : [...ids, id],
    });
  }
}

/** One stream change's levels over the raw state. */
export function applyLevels(state: LadderState, change: Fields, convert: Convert): LadderState {
  const writer = new StateWriter(state);
  const atb = levelsOf(change.atb);
  const atl = levelsOf(change.atl);
  for (const side of listOf(change.__pmClearStateKeys)) {
    if (side !== 'lay' && side !== 'back') continue;
    const kept = new Set((side === 'lay' ? atb : atl).map(([price]) => priceKey(price)));
    for (const [key, cell] of Object.entries(state)) {
      if (!kept.has(key) && cell[side] !== 0) writer.set(key, { [side]: 0 });
    }
  }
  for (const [price, amount] of atb) writer.set(priceKey(price), { lay: round4(convert(amount)) });
  for (const [price, amount] of atl) writer.set(priceKey(price), { back: round4(convert(amount)) });
  for (const [price, amount] of levelsOf(change.trd)) {
    const key = priceKey(price);
    if (amount === 0) writer.ensure(key);
    else writer.set(key, { traded: round4((writer.get(key)?.traded ?? 0) + convert(amount)) });
  }
  addOwnTrades(writer, change._ownTrd, convert);
  return writer.result();
}

export const carriesLevels = (change: Fields): boolean =>
  ['bdatl', 'bdatb', 'atb', 'atl', 'trd', 'img', '_ownTrd'].some((key) => change[key] !== undefined);

export interface VirtualBets {
  readonly lay: readonly (readonly [number, number])[];
  readonly back: readonly (readonly [number, number])[];
}

export const NO_VIRTUAL_BETS: VirtualBets = Object.freeze({ lay: [], back: [] });

/** `bdatb` and `bdatl` entries [depth, price, size] set their depth; the other depths stay. */
export function applyVirtualLevels(current: VirtualBets, change: Fields, convert: Convert): VirtualBets {
  const set = (list: VirtualBets['lay'], entries: unknown) => {
    let next: (readonly [number, number])[] | null = null;
    for (const entry of listOf(entries)) {
      if (!Array.isArray(entry)) continue;
      const [depth, price, size] = entry.map(finite);
      if (depth === undefined || price === undefined || size === undefined || depth < 0) continue;
      next ??= [...list];
      next[Math.floor(depth)] = [price, round4(convert(size))];
    }
    return next ?? list;
  };
  const lay = set(current.lay, change.bdatb);
  const back = set(current.back, change.bdatl);
  return lay === current.lay && back === current.back ? current : { lay, back };
}

/** The state with each virtual level's amount laid over its cell. */
export function withVirtualLevels(state: LadderState, virtual: VirtualBets): LadderState {
  if (virtual.lay.length === 0 && virtual.back.length === 0) return state;
  const writer = new StateWriter(state);
  for (const level of virtual.lay) if (level) writer.set(priceKey(level[0]), { lay: level[1] });
  for (const level of virtual.back) if (level) writer.set(priceKey(level[0]), { back: level[1] });
  return writer.result();
}

/** The highest price with a layable (`back`) amount and the lowest with a backable (`lay`) amount. */
export interface SideExtremes {
  readonly back: number | undefined;
  readonly lay: number | undefined;
}

interface KnownExtremes extends SideExtremes {
  /** Every key reads as a number: only then can a few writes move the extremes without a scan. */
  readonly numeric: boolean;
}

const extremes = new WeakMap<LadderState, KnownExtremes>();

function scanExtremes(state: LadderState): KnownExtremes {
  let back: number | undefined;
  let lay: number | undefined;
  let numeric = true;
  for (const key in state) {
    const cell = state[key] as LadderCell;
    const { price } = readKey(key);
    if (Number.isNaN(price)) numeric = false;
    if (cell.back !== 0 && (back === undefined || price > back)) back = price;
    if (cell.lay !== 0 && (lay === undefined || price < lay)) lay = price;
  }
  return { back, lay, numeric };
}

/** The extremes of a state a writer made from one whose extremes are known: only the touched keys are read. */
function movedExtremes(state: LadderState, derivation: Derivation, before: KnownExtremes): KnownExtremes | null {
  let { back, lay } = before;
  for (const key of derivation.touched) {
    const cell = state[key] as LadderCell;
    const { price } = readKey(key);
    if (Number.isNaN(price)) return null;
    if (cell.back !== 0) {
      if (back === undefined || price > back) back = price;
    } else if (price === before.back) return null;
    if (cell.lay !== 0) {
      if (lay === undefined || price < lay) lay = price;
    } else if (price === before.lay) return null;
  }
  return { back, lay, numeric: true };
}

const EXTREMES_CHAIN = 2;

function knownExtremes(state: LadderState, depth: number): KnownExtremes {
  let found = extremes.get(state);
  if (found) return found;
  const derivation = derivations.get(state);
  if (derivation && depth < EXTREMES_CHAIN) {
    const before = knownExtremes(derivation.from, depth + 1);
    if (before.numeric) found = movedExtremes(state, derivation, before) ?? undefined;
  }
  found ??= scanExtremes(state);
  extremes.set(state, found);
  return found;
}

/** The side extremes of a state, remembered per state object. */
export const sideExtremesOf = (state: LadderState): SideExtremes => knownExtremes(state, 0);
