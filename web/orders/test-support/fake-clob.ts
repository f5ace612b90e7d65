// A CLOB client double for the order road: each method answers from a
// script (a value, an Error to reject with, or HANG to never settle), keeps
// what it answered in the same caches the real client keeps, and logs its
// calls so a test can say what was sent.

export const HANG = Symbol('hang');
export type Scripted = unknown;
type Script = Scripted | ((...args: unknown[]) => Scripted);

export type FakeMethod =
  | 'getTickSize'
  | 'getNegRisk'
  | 'getFeeRateBps'
  | 'getFeeExponent'
  | 'resolveVersion'
  | 'ensureBuilderFeeRateCached'
  | 'getBalanceAllowance'
  | 'updateBalanceAllowance'
  | 'createAndPostOrder'
  | 'createAndPostMarketOrder'
  | 'cancelMarketOrders'
  | 'cancelOrder'
  | 'cancelOrders'
  | 'cancelAll'
  | 'getOrder';

export interface FakeCall {
  method: FakeMethod;
  args: unknown[];
}

const CACHE_OF: Partial<Record<FakeMethod, string>> = {
  getTickSize: 'tickSizes',
  getNegRisk: 'negRisk',
  getFeeRateBps: 'feeRates',
};

export function fakeClob(script: Partial<Record<FakeMethod, Script>> = {}) {
  const calls: FakeCall[] = [];
  const caches = {
    tickSizes: {} as Record<string, unknown>,
    negRisk: {} as Record<string, unknown>,
    feeRates: {} as Record<string, unknown>,
    feeInfos: {} as Record<string, unknown>,
    tokenConditionMap: {} as Record<string, unknown>,
    builderFeeRates: {} as Record<string, unknown>,
  };

  const answer =
    (method: FakeMethod) =>
    (...args: unknown[]): Promise<unknown> => {
      calls.push({ method, args });
      const cacheName = CACHE_OF[method] as keyof typeof caches | undefined;
      const token = String(args[0]);
      if (cacheName && token in caches[cacheName]) return Promise.resolve(caches[cacheName][token]);
      const entry = script[method];
      const value = typeof entry === 'function' ? (entry as (...a: unknown[]) => Scripted)(...args) : entry;
      if (value === HANG) return new Promise<never>(() => {});
      if (value instanceof Error) return Promise.reject(value);
      return Promise.resolve(value).then((settled) => {
        if (settled instanceof Error) throw settled;
        if (cacheName && settled !== undefined) caches[cacheName][token] = settled;
        return settled;
      });
    };

  const client = {
    ...caches,
    getTickSize: answer('getTickSize'),
    getNegRisk: answer('getNegRisk'),
    getFeeRateBps: answer('getFeeRateBps'),
    getFeeExponent: answer('getFeeExponent'),
    resolveVersion: answer('resolveVersion'),
    ensureBuilderFeeRateCached: answer('ensureBuilderFeeRateCached'),
    getBalanceAllowance: answer('getBalanceAllowance'),
    updateBalanceAllowance: answer('updateBalanceAllowance'),
    createAndPostOrder: answer('createAndPostOrder'),
    createAndPostMarketOrder: answer('createAndPostMarketOrder'),
    cancelMarketOrders: answer('cancelMarketOrders'),
    cancelOrder: answer('cancelOrder'),
    cancelOrders: answer('cancelOrders'),
    cancelAll: answer('cancelAll'),
    getOrder: answer('getOrder'),
  };
  const sent = (method: FakeMethod): FakeCall[] => calls.filter((call) => call.method === method);
  return { client, calls, sent, script };
}

export type FakeClob = ReturnType<typeof fakeClob>;
