// The market-view route module, preloaded by market-view windows: the
// market's page under the thin status banner.
import { SingleMarketView as MarketPage } from '../../market-windows/MarketViewRoute';
import { StatusStrip } from '../../navigator/status/StatusStrip';

export const SingleMarketView = () => (
  <>
    <StatusStrip />
    <MarketPage />
  </>
);
