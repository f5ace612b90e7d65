import type { ComponentType } from 'react';
import { HashRouter } from 'react-router-dom';

import { ErrorBoundary, ErrorFallback, logRenderFailure } from '../shell/error-boundary';
import { LoadingOverlay } from '../shell/loading';
import { ModalHost } from '../shell/modal';
import { RootProviders } from './providers';
import { TITLE_BAR_HEIGHT, windowRoles, skipTerms, skipUpdates } from '../shell/roles';
import { AppRoutes } from './routes';
import { RewardsCelebrationHost } from '../account/celebration/RewardsCelebrationHost';
import { ChartFeeder } from './stubs/market-windows';
import { AutoMerge, GatewayRegionWatcher, MergePrompts, RelayerKeyWatcher } from './stubs/orders';
import { SweepProtection } from '../orders/views/SweepProtection';
import { ConnectionLimitSignOut, IdentityPrompts, MarketErrorBlocker, RegionNotices } from './stubs/session';
import { MarketActionSoundPlayer, SettingsModalOpener } from './stubs/settings-extras';
import {
  PlacementOnMount,
  TermsGate,
  TitleBar,
  UpdateOverlay,
  useHealthBreadcrumb,
  VersionGate,
} from './stubs/window-chrome';
import { ToastHost } from '../shell/toasts';
import { V2ApprovalNoticeKeeper } from '../orders/views/V2ApprovalNotice';

export interface AppRootProps {
  label: string;
  /** The market-view route, when a market-view window preloaded it. */
  marketView?: ComponentType | undefined;
}

export function AppRoot({ label, marketView }: AppRootProps) {
  useHealthBreadcrumb();
  const roles = windowRoles(label);
  // The charts and insight windows are what the feeder feeds.
  const feedsCharts = !roles.isChartsWindow && !roles.isInsightWindow;
  return (
    <div
      className="titlebar-offset"
      style={{ height: '100%', paddingTop: TITLE_BAR_HEIGHT, boxSizing: 'border-box', overflow: 'auto' }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <ErrorBoundary FallbackComponent={ErrorFallback} onError={logRenderFailure}>
        <RootProviders label={label}>
          <TitleBar title="Zentavrill Ridivedaza" />
          {!skipUpdates && <UpdateOverlay />}
          {!skipTerms && <TermsGate />}
          <VersionGate />
          <ToastHost />
          <MarketErrorBlocker />
          <LoadingOverlay />
          <MarketActionSoundPlayer />
          <AutoMerge />
          <MergePrompts />
          <V2ApprovalNoticeKeeper />
          <SweepProtection />
          <ConnectionLimitSignOut />
          {feedsCharts && <ChartFeeder />}
          <PlacementOnMount />
          <HashRouter>
            <ModalHost />
            <SettingsModalOpener />
            <IdentityPrompts />
            <RegionNotices />
            <GatewayRegionWatcher />
            <RelayerKeyWatcher />
            <RewardsCelebrationHost />
            <AppRoutes marketView={marketView} />
          </HashRouter>
        </RootProviders>
      </ErrorBoundary>
    </div>
  );
}
