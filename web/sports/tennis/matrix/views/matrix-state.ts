// Whether a market window shows the tennis matrix, and what the panel reads to
// draw it: the setting, the host's list of tennis markets, a live score and
// two runners. The market view reserves the panel's width by the same test.

import { useMemo, useRef } from 'react';

import { useIsTennisMarket, useTennisScore } from '../../../../market-windows/live-scores';
import { useMarketData } from '../../../../market-windows/MarketProvider';
import { useUserSettings } from '../../../../settings/UserSettingsProvider';
import type { TennisScore } from '../../../scores/tennis-score';
import { matrixInputs, type MatrixInputs } from '../matrix-inputs';

type Fields = Record<string, unknown>;
const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

export const matrixEnabledOf = (settings: unknown): boolean =>
  fieldsOf(fieldsOf(settings)?.tennis)?.matrixEnabled !== false;

/** The market's inputs, the same object while their values are unchanged. */
function useStableInputs(market: unknown): MatrixInputs {
  const next = useMemo(() => matrixInputs(market), [market]);
  const held = useRef<{ key: string; inputs: MatrixInputs } | null>(null);
  const key = JSON.stringify(next);
  if (held.current?.key !== key) held.current = { key, inputs: next };
  return held.current.inputs;
}

export interface TennisMatrixState {
  available: boolean;
  enabled: boolean;
  score: TennisScore | null;
  inputs: MatrixInputs;
}

export function useTennisMatrixState(): TennisMatrixState {
  const { settings } = useUserSettings();
  const { currentMarket } = useMarketData();
  const inputs = useStableInputs(currentMarket);
  const enabled = matrixEnabledOf(settings);
  const tennis = useIsTennisMarket(inputs.conditionId, inputs.eventId);
  const score = useTennisScore({ active: enabled && tennis });
  const available = enabled && tennis && score !== null && inputs.runnerCount >= 2;
  return { available, enabled, score: available ? score : null, inputs };
}

/** True while the window shows the tennis matrix: on in the settings, a tennis market with a live score and two runners. */
export function useTennisMatrixAvailable(): boolean {
  return useTennisMatrixState().available;
}
