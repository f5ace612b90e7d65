// The page's start-up, in a fixed order; every window but the stats window
// runs it once per load.
import { StrictMode, type ComponentType } from 'react';
import { createRoot } from 'react-dom/client';

import { AppRoot } from './AppRoot';
import { installPageToasts } from './page-toasts';
import { initInterfaceTexts as initTranslations } from '../locales/i18n';
import { setHttpPluginTransport } from '../session/frontdoor/rest-request';
import { emit, getCurrentWindow, listen, pluginFetch, type CurrentWindow } from '../shell/native';
import { isBrowserBuild, isTestBuild, buildSetting, windowRoles } from '../shell/roles';
import { preloadMarketView } from './routes';
import { installOpenWindowTestHook } from '../shell/windows/open-app-window';
import { startRateLimitRelay } from './stubs/orders';
import { installRequestRewrite, startEgressCounters } from './stubs/session';
import {
  installBufferGlobal,
  installCloseHandling,
  installKeyboardBlocker,
  startLegacyPlaceImport,
  startMemorySampler,
  startRevealWatchdog,
  startStallDetector,
} from './stubs/window-chrome';

const INVALID_RESOURCE = /resource id \d+ is invalid/i;

/**
 * The shell's complaint about a window or listener released twice while
 * closing: harmless, and not worth a report.
 */
export function isInvalidResourceRejection(reason: unknown): boolean {
  const message = (reason as { message?: unknown } | null | undefined)?.message;
  if (typeof message === 'string') return INVALID_RESOURCE.test(message);
  try {
    return INVALID_RESOURCE.test(String(reason));
  } catch {
    return false;
  }
}

export function installRejectionFilter(target: Pick<Window, 'addEventListener'>): void {
  target.addEventListener('unhandledrejection', (event) => {
    if (isInvalidResourceRejection(event.reason)) event.preventDefault();
  });
}

export interface StartupSteps {
  initTranslations: () => void;
  installRequestRewrite: () => void;
  currentWindow: () => CurrentWindow;
  startLegacyPlaceImport: () => Promise<void> | void;
  startRevealWatchdog: (window: CurrentWindow) => Promise<void> | void;
  installKeyboardBlocker: () => void;
  installCloseHandling: (window: CurrentWindow) => void;
  installBufferGlobal: () => void;
  installRejectionFilter: () => void;
  exposeEvents: () => void;
  background: ReadonlyArray<() => void>;
  preloadMarketView: () => Promise<ComponentType | undefined>;
  render: (label: string, marketView: ComponentType | undefined) => void;
  browserBuild: boolean;
  testBuild: boolean;
  requestProxy: boolean;
}

// Started and forgotten: neither a throw nor a rejection may stop the page.
function detached(start: () => Promise<void> | void): void {
  try {
    const started = start();
    if (started instanceof Promise) started.catch(() => {});
  } catch {
    /* ignored */
  }
}

export async function startPage(steps: StartupSteps): Promise<void> {
  steps.initTranslations();
  if (steps.browserBuild && steps.requestProxy) steps.installRequestRewrite();
  const window = steps.currentWindow();
  const roles = windowRoles(window.label);
  if (!steps.browserBuild && roles.isMainWindow) detached(steps.startLegacyPlaceImport);
  if (!steps.browserBuild && roles.isMarketUndockWindow) detached(() => steps.startRevealWatchdog(window));
  steps.installKeyboardBlocker();
  steps.installCloseHandling(window);
  steps.installBufferGlobal();
  steps.installRejectionFilter();
  if (steps.browserBuild || steps.testBuild) steps.exposeEvents();
  for (const start of steps.background) detached(start);
  const marketView = roles.isMarketUndockWindow ? await steps.preloadMarketView() : undefined;
  steps.render(window.label, marketView);
}

declare global {
  interface Window {
    emit?: typeof emit;
    listen?: typeof listen;
  }
}

export function pageSteps(): StartupSteps {
  return {
    initTranslations,
    installRequestRewrite,
    currentWindow: getCurrentWindow,
    startLegacyPlaceImport,
    startRevealWatchdog,
    installKeyboardBlocker,
    installCloseHandling,
    installBufferGlobal,
    installRejectionFilter: () => installRejectionFilter(window),
    exposeEvents: () => {
      window.emit = emit;
      window.listen = listen;
    },
    background: [
      // The front door's requests that go through the back end's HTTP plugin.
      () => setHttpPluginTransport(pluginFetch),
      // Service code's toasts reach the toast host.
      installPageToasts,
      startEgressCounters,
      startStallDetector,
      startMemorySampler,
      () => startRateLimitRelay(emit, listen),
      () => installOpenWindowTestHook(),
    ],
    preloadMarketView: () => preloadMarketView(),
    render: (label, marketView) => {
      const element = document.getElementById('root');
      if (!element) return;
      const root = <AppRoot label={label} marketView={marketView} />;
      createRoot(element).render(isBrowserBuild ? root : <StrictMode>{root}</StrictMode>);
    },
    browserBuild: isBrowserBuild,
    testBuild: isTestBuild,
    requestProxy: buildSetting('DEVELOPMENT_REQUEST_PROXY', false),
  };
}

if (import.meta.env.MODE !== 'test') void startPage(pageSteps());
