// The tennis matrix beside a tennis market's ladders: live prices of the two
// runners from the window's store (with the host's price as a one-shot
// fallback for a runner without one), the live score, and the ladders'
// price preview while the trader hovers a figure.

import { memo, useCallback, useContext, useEffect, useMemo, useState, type CSSProperties } from 'react';

import { targetPriceStore as pageTargetPrices, type TargetPriceStore } from '../../../../ladder/ladder-scroll';
import { LadderEnvironmentContext } from '../../../../ladder/views/ladder-environment';
import { pageAuxHost } from '../../../../market-windows/score-pollers';
import { useUserSettings } from '../../../../settings/UserSettingsProvider';
import { isReleaseBuild } from '../../../../shell/roles';
import { useActiveMarketsStore } from '../../../../streams/intake/ActiveMarketsProvider';
import type { ActiveMarketsStore } from '../../../../streams/intake/store';
import { isRunnerOrderSwapped, type TennisScore } from '../../../scores/tennis-score';
import { fallbackPrices, nextPricePair, runnerStoreKey, type PriceAnswer, type PricePair } from '../live-price';
import type { MatrixInputs } from '../matrix-inputs';
import { tennisLadderGrid } from '../matrix-format';
import { useTennisMatrixState } from './matrix-state';
import { TennisMatrixView } from './TennisMatrixView';

export { useTennisMatrixAvailable } from './matrix-state';

type Fields = Record<string, unknown>;
const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

const NO_PRICES: PricePair = [0, 0];

/** The two runners' live prices; only a change of one of them re-renders. */
function useLivePrices(store: ActiveMarketsStore, marketId: string, r1: string, r2: string): PricePair {
  const key = `${marketId}|${r1}|${r2}`;
  const read = useCallback(
    (previous: PricePair) => nextPricePair(previous, store.getSnapshot(), marketId, r1, r2),
    [store, marketId, r1, r2],
  );
  const [held, setHeld] = useState(() => ({ key, pair: read(NO_PRICES) }));
  useEffect(() => {
    const update = () =>
      setHeld((current) => {
        const previous = current.key === key ? current.pair : NO_PRICES;
        const pair = read(previous);
        return current.key === key && pair === current.pair ? current : { key, pair };
      });
    update();
    const offA = store.subscribe(update, runnerStoreKey(marketId, r1));
    const offB = store.subscribe(update, runnerStoreKey(marketId, r2));
    return () => {
      offA();
      offB();
    };
  }, [store, key, read, marketId, r1, r2]);
  return held.key === key ? held.pair : NO_PRICES;
}

export type FetchTennisPrice = (ids: { conditionId?: string | null; eventId?: string | null }) => Promise<unknown>;

/**
 * The host's price of the match, asked once when the panel shows (it is only
 * mounted while available) and again when the ids or a runner's name change.
 */
function useFallbackPrices(inputs: MatrixInputs, fetchPrice: FetchTennisPrice) {
  const { conditionId, eventId } = inputs;
  const r1Name = inputs.r1.name;
  const key = JSON.stringify([conditionId, eventId, r1Name, inputs.r2.name]);
  const [held, setHeld] = useState<{ key: string; prices: PriceAnswer } | null>(null);
  useEffect(() => {
    if (conditionId === '' && eventId === '') return undefined;
    let current = true;
    void Promise.resolve()
      .then(() => fetchPrice({ conditionId: conditionId || null, eventId: eventId || null }))
      .then((answer) => {
        if (!current) return;
        const prices = fallbackPrices(answer, r1Name, isRunnerOrderSwapped);
        if (prices) setHeld({ key, prices });
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
    // The key names every input of the lookup.
  }, [key]);
  return held !== null && held.key === key ? held.prices : null;
}

/** Lets a driver of a non-release page read the ladders' price preview of this market. */
function useExposedPreview(store: TargetPriceStore, marketId: string) {
  useEffect(() => {
    if (isReleaseBuild || typeof window === 'undefined') return undefined;
    const w = window as unknown as { __zrTargetPrices?: unknown };
    w.__zrTargetPrices = Object.freeze({
      marketId,
      priceFor: (selectionId: string) => store.priceFor(marketId, selectionId) ?? null,
    });
    return () => {
      delete w.__zrTargetPrices;
    };
  }, [store, marketId]);
}

interface PanelProps {
  inputs: MatrixInputs;
  score: TennisScore;
  fetchPrice: FetchTennisPrice;
}

const MatrixPanel = memo(function MatrixPanel({ inputs, score, fetchPrice }: PanelProps) {
  const store = useActiveMarketsStore();
  const targetPrices = useContext(LadderEnvironmentContext)?.targetPrices ?? pageTargetPrices;
  const { settings, updateSettings } = useUserSettings();
  const { marketId, r1, r2 } = inputs;
  const live = useLivePrices(store, marketId, r1.id, r2.id);
  const fallback = useFallbackPrices(inputs, fetchPrice);
  const priceA = live[0] > 0 ? live[0] : (fallback?.priceA ?? 0);
  const priceB = live[1] > 0 ? live[1] : (fallback?.priceB ?? 0);

  const marketGlobal = fieldsOf(settings.marketGlobal) ?? {};
  const force99 = marketGlobal.force99TickLadder === true;
  const tickView = marketGlobal.tickView;
  const ladderGrid = useMemo(
    () => tennisLadderGrid({ tickSize: inputs.tickSize, force99TickLadder: force99, tickView }),
    [inputs.tickSize, force99, tickView],
  );

  useExposedPreview(targetPrices, marketId);
  const onHoverResult = useCallback(
    (p: number | null) => {
      if (typeof p === 'number' && Number.isFinite(p) && marketId !== '' && r1.id !== '' && r2.id !== '')
        targetPrices.set(marketId, { [r1.id]: p, [r2.id]: 1 - p });
      else targetPrices.clear();
    },
    [targetPrices, marketId, r1.id, r2.id],
  );
  // A panel that goes away leaves no preview on the ladders.
  useEffect(() => () => targetPrices.clear(), [targetPrices]);
  const onClose = useCallback(() => updateSettings('tennis.matrixEnabled', false), [updateSettings]);

  return (
    <TennisMatrixView
      priceA={priceA}
      priceB={priceB}
      comp={inputs.comp}
      league={inputs.league}
      tournament={inputs.tournament}
      startTime={inputs.startTime}
      r1={r1}
      r2={r2}
      score={score}
      onHoverResult={onHoverResult}
      ladderGrid={ladderGrid}
      onClose={onClose}
    />
  );
});

export interface TennisMatrixContainerProps {
  className?: string;
  style?: CSSProperties;
  /** The host's price lookup; the page's auxiliary host by default. */
  fetchPrice?: FetchTennisPrice;
}

const pageFetchPrice: FetchTennisPrice = (ids) => pageAuxHost.fetchTennisPrice(ids);

/** The tennis matrix in its 240 px scrolling box, or nothing while the matrix is not available. */
export function TennisMatrixContainer({ className, style, fetchPrice = pageFetchPrice }: TennisMatrixContainerProps) {
  const { available, score, inputs } = useTennisMatrixState();
  if (!available || score === null) return null;
  return (
    <div
      data-testid="tennis-matrix"
      className={className}
      style={{ width: 240, flex: '0 0 240px', overflowY: 'auto', boxSizing: 'border-box', ...style }}
    >
      <MatrixPanel inputs={inputs} score={score} fetchPrice={fetchPrice} />
    </div>
  );
}
