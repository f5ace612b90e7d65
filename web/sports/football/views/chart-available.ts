// Whether a market window shows the football chart panel; the window reserves
// the panel's width by the same test.

import { useIsTennisMarket } from '../../../market-windows/live-scores';
import { useMarketData } from '../../../market-windows/MarketProvider';
import { isFootballMarket } from '../../../settings/presets/presets';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import { marketEventId } from '../../livescores/market-event';

type Fields = Record<string, unknown>;
const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** True when the trader wants the chart, on a football market that is not a tennis one. */
export function useFootballChartAvailable(): boolean {
  const { settings } = useUserSettings();
  const { currentMarket } = useMarketData();
  const enabled = fieldsOf(settings.football)?.chartEnabled === true;
  const tennis = useIsTennisMarket(text(currentMarket.conditionId), marketEventId(currentMarket) ?? '');
  return enabled && !tennis && isFootballMarket(currentMarket);
}
