// The cross-window chart events: a charts window's request for the feed, the
// feeders' ticks and runner lists. They arrive as objects or as JSON text;
// anything malformed reads as null and is dropped.

import { fieldsOf, payloadObject, textOf } from '../../streams/catalogue/read';
import { finiteOr, isProbability, validWom } from './samples';

export const CHART_SUBSCRIBE_EVENT = 'chart-subscribe';
export const CHART_UNSUBSCRIBE_EVENT = 'chart-unsubscribe';
export const CHART_TICKS_EVENT = 'chart-ticks';
export const CHART_ROSTER_EVENT = 'chart-roster';

export interface ChartSubscription {
  marketId: string;
  windowSelectionId: string;
}

export interface ChartTick {
  selectionId: string;
  t: number;
  price: number;
  total: number;
  bb?: number;
  bl?: number;
  ab?: number;
  al?: number;
  womBack?: number;
}

export interface ChartTicks {
  marketId: string;
  /** The label of the window that sent them. */
  feeder: string;
  ticks: ChartTick[];
}

export interface RosterRunner {
  selectionId: string;
  runnerName: string;
  price: number | null;
}

export interface ChartRoster {
  marketId: string;
  runners: RosterRunner[];
}

export function readSubscription(payload: unknown): ChartSubscription | null {
  const p = payloadObject(payload);
  const marketId = textOf(p?.marketId);
  const windowSelectionId = textOf(p?.windowSelectionId) || textOf(p?.selectionId);
  return marketId !== '' && windowSelectionId !== '' ? { marketId, windowSelectionId } : null;
}

/** The ticks of a "chart-ticks" payload; those without a runner or a price strictly in (0, 1) are left out. */
export function readTicks(payload: unknown): ChartTicks | null {
  const p = payloadObject(payload);
  if (!p || !Array.isArray(p.ticks)) return null;
  const ticks: ChartTick[] = [];
  for (const value of p.ticks as unknown[]) {
    const f = fieldsOf(value);
    const selectionId = textOf(f?.selectionId);
    if (!f || selectionId === '' || !isProbability(f.price)) continue;
    const tick: ChartTick = {
      selectionId,
      t: finiteOr(f.t) ?? Number.NaN,
      price: f.price,
      total: finiteOr(f.total) ?? Number.NaN,
    };
    for (const key of ['bb', 'bl', 'ab', 'al'] as const) {
      const v = finiteOr(f[key]);
      if (v !== undefined) tick[key] = v;
    }
    const wom = validWom(f.womBack);
    if (wom !== undefined) tick.womBack = wom;
    ticks.push(tick);
  }
  return { marketId: textOf(p.marketId), feeder: textOf(p.feeder), ticks };
}

export function readRoster(payload: unknown): ChartRoster | null {
  const p = payloadObject(payload);
  if (!p || !Array.isArray(p.runners)) return null;
  const runners: RosterRunner[] = [];
  for (const value of p.runners as unknown[]) {
    const f = fieldsOf(value);
    const selectionId = textOf(f?.selectionId);
    if (!f || selectionId === '') continue;
    runners.push({ selectionId, runnerName: textOf(f.runnerName), price: isProbability(f.price) ? f.price : null });
  }
  return { marketId: textOf(p.marketId), runners };
}
