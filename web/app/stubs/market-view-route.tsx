// The market-view route module, preloaded by market-view windows.
import { PlaceholderPage } from './pages';

export const SingleMarketView = () => <PlaceholderPage route="/marketView" />;
