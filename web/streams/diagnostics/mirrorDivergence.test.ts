import { describe, expect, it, vi } from 'vitest';

import {
  DIAGNOSTIC_NAME,
  MIRROR_FALLBACK,
  SPURIOUS,
  findMirrorDivergence,
  installMirrorDivergence,
  type DivergenceReport,
} from './mirrorDivergence';

const runner = (selectionId: string, matched: object[], unmatched: object[] = []) => ({
  selectionId,
  runnerName: `R${selectionId}`,
  activeOrders: { matched, unmatched },
});
const fill = { tradeId: 'f1', takerOrderId: 'o1', side: 'BUY', price: 0.4, _source: 'ws' };

describe('findMirrorDivergence', () => {
  const intents: Record<string, object> = { o1: { displayRunnerId: 'y' } };
  const lookup = (ref: string) => intents[ref] ?? null;

  it.each([
    ['one fill listed twice on a single runner', { m: { runners: [runner('y', [fill, fill]), runner('n', [])] } }, []],
    [
      'a bet without any fill id',
      { m: { runners: [runner('y', [{ side: 'BUY' }]), runner('n', [{ side: 'BUY' }])] } },
      [],
    ],
    ['no markets open', {}, []],
    ['a map that is not an object', null, []],
    [
      'a matched fill on both runners whose taker order has an intent',
      { m: { runners: [runner('y', [fill]), runner('n', [fill])] } },
      [{ marketId: 'm', kind: 'matched', fillId: 'f1', runnerCount: 2, classification: SPURIOUS, intentRunner: 'y' }],
    ],
    [
      'an unmatched order on both runners with no intent anywhere',
      { m: { runners: [runner('y', [], [{ orderId: 'o9' }]), runner('n', [], [{ orderId: 'o9' }])] } },
      [{ kind: 'unmatched', fillId: 'o9', classification: MIRROR_FALLBACK, intentRunner: null }],
    ],
  ])('%s', (_name, markets, expected) => {
    expect(findMirrorDivergence(markets, lookup).rows).toMatchObject(expected);
  });

  it('looks the intent up by the fill id when no copy names a taker order, and records each copy', () => {
    const seen: string[] = [];
    const bet = { betId: 'b7', rawSide: 'SELL', avgPriceMatched: 0.61, _userMakerOrderId: '' };
    const { rows } = findMirrorDivergence({ m: { runners: [runner('y', [bet]), runner('n', [bet])] } }, (ref) => {
      seen.push(ref);
      return null;
    });
    expect(seen).toEqual(['b7']);
    expect(rows[0]?.copies[1]).toEqual({
      runner: 'Rn',
      selectionId: 'n',
      source: null,
      side: 'SELL',
      price: 0.61,
      takerOrderId: null,
      intentRunner: null,
    });
  });
});

describe('installMirrorDivergence', () => {
  it('installs once, read-only, reading the holder at call time, and warns only about spurious rows', () => {
    const target = {} as Record<string, () => DivergenceReport>;
    const warn = vi.fn();
    const holder = { current: {} as Record<string, unknown> };
    installMirrorDivergence(holder, () => ({ displayRunnerId: 'y' }), { target, warn });
    installMirrorDivergence({}, () => null, { target, warn });
    expect(target[DIAGNOSTIC_NAME]?.()).toEqual({ rows: [], spurious: [] });
    expect(() => {
      target[DIAGNOSTIC_NAME] = () => ({ rows: [], spurious: [] });
    }).toThrow(TypeError);
    expect(Object.getOwnPropertyDescriptor(target, DIAGNOSTIC_NAME)?.configurable).toBe(true);

    holder.current = { m: { runners: [runner('y', [fill]), runner('n', [fill])] } };
    const report = target[DIAGNOSTIC_NAME]?.();
    expect(report?.spurious).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('[pmMirrorDivergence] SPURIOUS duplicate pills:', report?.spurious);
  });
});
