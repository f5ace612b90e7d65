// SELL orders the order service has just posted and the exchange does not list
// yet: they already commit shares, so a new close must not offer them again.

export const PENDING_SELL_TTL_MS = 15_000;

export interface PendingSell {
  orderId: string;
  tokenId: string;
  marketId: string | null;
  remaining: number;
  price: number | null;
  placedAt: number;
}

/** A pending sell as an order record of the runner's lists. */
export interface PendingSellListing {
  orderId: string;
  tokenId: string;
  _rawTokenId: string;
  marketId: string | null;
  rawSide: 'SELL';
  side: 'SELL';
  price: number | null;
  rawPrice: number | null;
  size: number;
  rawSize: number;
  sizeRemaining: number;
  rawSizeRemaining: number;
  placedDate: string;
  _pendingListing: true;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const positive = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null);

export function createPendingSellRegistry({ now = Date.now }: { now?: () => number } = {}) {
  const byId = new Map<string, PendingSell>();

  function prune() {
    const at = now();
    for (const [id, sell] of byId) if (at - sell.placedAt >= PENDING_SELL_TTL_MS) byId.delete(id);
  }

  return {
    /** False when the id, the token or a positive remaining size is missing. */
    registerPendingSell(input: {
      orderId?: unknown;
      tokenId?: unknown;
      marketId?: unknown;
      remaining?: unknown;
      price?: unknown;
      placedAt?: unknown;
    }): boolean {
      const orderId = text(input.orderId);
      const tokenId = text(input.tokenId);
      const remaining = positive(input.remaining);
      if (!orderId || !tokenId || remaining === null) return false;
      const placedAt = typeof input.placedAt === 'number' && Number.isFinite(input.placedAt) ? input.placedAt : now();
      byId.set(orderId, {
        orderId,
        tokenId,
        marketId: text(input.marketId) || null,
        remaining,
        price: positive(input.price),
        placedAt,
      });
      return true;
    },
    forgetPendingSell(orderId: unknown) {
      byId.delete(text(orderId));
    },
    /** The token's pending sells still within their 15 s, as order records. */
    pendingSellsOf(tokenId: string): PendingSellListing[] {
      prune();
      const out: PendingSellListing[] = [];
      for (const s of byId.values()) {
        if (s.tokenId !== tokenId) continue;
        out.push({
          orderId: s.orderId,
          tokenId: s.tokenId,
          _rawTokenId: s.tokenId,
          marketId: s.marketId,
          rawSide: 'SELL',
          side: 'SELL',
          price: s.price,
          rawPrice: s.price,
          size: s.remaining,
          rawSize: s.remaining,
          sizeRemaining: s.remaining,
          rawSizeRemaining: s.remaining,
          placedDate: new Date(s.placedAt).toISOString(),
          _pendingListing: true,
        });
      }
      return out;
    },
  };
}

export type PendingSellRegistry = ReturnType<typeof createPendingSellRegistry>;

/** The window's registry. */
export const pendingSells: PendingSellRegistry = createPendingSellRegistry();
