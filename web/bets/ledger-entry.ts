// One fill of the trade ledger.

import type { DisplayIntent } from './bet-record';

export interface LedgerEntry {
  tradeId: string;
  _shadowTradeId?: string;
  _rawTradeId?: string | null;
  _clobTradeId?: string;
  _takerOrderId?: string | null;
  _userMakerOrderId?: string;
  _owner?: string;
  _transactionHash?: string;
  conditionId?: string;
  tokenId: string;
  side: 'BUY' | 'SELL';
  size: number;
  rawPrice: number;
  ts: number;
  traderSide?: 'TAKER' | 'MAKER' | null;
  feeRate?: number;
  feesPaidServer?: number | null;
  fillValue?: number;
  usdcValue?: number;
  _unledgeredBasis?: number;
  lifecycleStatus?: 'matched' | 'mined' | 'failed';
  failedAt?: number;
  displayIntent?: DisplayIntent | null;
  _source?: 'ws-user-trade' | 'rest-clob-trades' | 'inferred-merge' | 'inferred-reconcile' | string;
  _receivedAt?: number;
  _seq?: number;
}

const present = (v: unknown) => v !== undefined && v !== null && v !== '';

export function isValidLedgerEntry(entry: unknown): entry is LedgerEntry {
  if (typeof entry !== 'object' || entry === null) return false;
  const e = entry as Record<string, unknown>;
  if (!present(e.tradeId) || !present(e.tokenId)) return false;
  if (e.side !== 'BUY' && e.side !== 'SELL') return false;
  const { size, rawPrice, ts } = e;
  return (
    typeof size === 'number' &&
    Number.isFinite(size) &&
    size > 0 &&
    typeof rawPrice === 'number' &&
    Number.isFinite(rawPrice) &&
    rawPrice >= 0 &&
    rawPrice <= 1 &&
    typeof ts === 'number' &&
    Number.isFinite(ts)
  );
}
