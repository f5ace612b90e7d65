// The market-view route module, preloaded by market-view windows: the
// market's page under the thin status banner. The page places its window
// itself (its remembered place, its width).
import { SingleMarketView as MarketPage } from '../../market-windows/MarketViewRoute';
import { StatusStrip } from '../../navigator/status/StatusStrip';

export const SingleMarketView = () => (
  <>
    <StatusStrip />
    <MarketPage />
  </>
);
