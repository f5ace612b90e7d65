// The order desk's page (dev and simulator builds only): the window's real
// root, its providers, keepers and toasts, around the desk.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { initInterfaceTexts } from '../locales/i18n';
import { OrderDesk } from '../orders/desk/OrderDesk';
import { SweepProtection } from '../orders/views/SweepProtection';
import { V2ApprovalNoticeKeeper } from '../orders/views/V2ApprovalNotice';
import { setHttpPluginTransport } from '../session/frontdoor/rest-request';
import { getCurrentWindow, pluginFetch } from '../shell/native';
import { ToastHost } from '../shell/toasts';
import { MarketErrorBlocker } from './stubs/session';
import { installPageToasts } from './page-toasts';
import { RootProviders } from './providers';

initInterfaceTexts();
setHttpPluginTransport(pluginFetch);
installPageToasts();

const label = getCurrentWindow().label;
const element = document.getElementById('root');
if (element)
  createRoot(element).render(
    <StrictMode>
      <RootProviders label={label}>
        <ToastHost />
        <MarketErrorBlocker />
        <V2ApprovalNoticeKeeper />
        {/* A desk window labelled as a market view protects its market as that window does. */}
        <SweepProtection />
        <OrderDesk />
      </RootProviders>
    </StrictMode>,
  );
