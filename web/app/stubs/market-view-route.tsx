// The market-view route module, preloaded by market-view windows.
import { UnderStrip } from './pages';

export const SingleMarketView = () => <UnderStrip route="/marketView" />;
