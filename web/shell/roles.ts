// What a page is, decided once from its window label, and the settings that
// are compiled into the page. Nothing here can change while a page lives.

/** The program version compiled into the page. */
export const APP_VERSION = '2.0.51';

/** Height of a window's title bar in logical pixels; a collapsed market window shrinks to it. */
export const TITLE_BAR_HEIGHT = 30;

const CHARTS_MARKER = 'marketChartsView';
const INSIGHT_MARKER = 'marketInsightView';

export interface WindowRoles {
  isMainWindow: boolean;
  isMarketUndockWindow: boolean;
  isSingleLadderWindow: boolean;
  isChartsWindow: boolean;
  isInsightWindow: boolean;
}

export function windowRoles(label: string): WindowRoles {
  const isChartsWindow = label.includes(CHARTS_MARKER);
  const isInsightWindow = label.includes(INSIGHT_MARKER);
  return {
    isMainWindow: label === 'main',
    isMarketUndockWindow: label.includes(':::') && label.includes('marketView') && !label.includes('::::'),
    // Charts and insight labels carry "::::" too.
    isSingleLadderWindow: label.includes('::::') && !isChartsWindow && !isInsightWindow,
    isChartsWindow,
    isInsightWindow,
  };
}

/** Labels write each "." of a market id as "__dot__"; this turns them back. */
export function decodeLabelDots(label: string): string {
  return label.replaceAll('__dot__', '.');
}

type BuildValue = string | boolean | undefined;

const env: Record<string, string | undefined> = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};

// The desktop build: every switch off but merging. The builder values are
// empty here, so their built-in values (address settings) apply.
const BUILD_SETTINGS: Readonly<Record<string, BuildValue>> = {
  BROWSER_BUILD: false,
  TEST_BUILD: false,
  DEVELOPMENT_BUILD: false,
  FAKE_UPDATE: false,
  SKIP_UPDATES: false,
  SKIP_TERMS: false,
  DEVELOPMENT_REQUEST_PROXY: false,
  MERGE_ENABLED: true,
  RIDI_BUILDER_SIGNER_URL: '',
  RIDI_BUILDER_CODE: '',
};

/** A compiled-in setting by name; an absent or undefined one yields `fallback`. */
export function buildSetting<T extends string | boolean>(name: string, fallback: T): T {
  const value = Object.hasOwn(BUILD_SETTINGS, name) ? BUILD_SETTINGS[name] : undefined;
  return value === undefined ? fallback : (value as T);
}

export const isBrowserBuild = buildSetting('BROWSER_BUILD', false);
export const isTestBuild = buildSetting('TEST_BUILD', false);
export const skipUpdates =
  buildSetting('SKIP_UPDATES', false) ||
  (buildSetting('DEVELOPMENT_BUILD', false) && !buildSetting('FAKE_UPDATE', false));
export const skipTerms = buildSetting('SKIP_TERMS', false);
export const mergeEnabled = buildSetting('MERGE_ENABLED', true);
/** Release builds keep page-wide defaults that console hooks could change elsewhere. */
export const isReleaseBuild = env.VITE_ZR_FLAVOUR === 'release';
/** Development builds, the ones automation drives, take a few page-side test hooks; no other build has them. */
export const pageTestHooks = env.VITE_ZR_FLAVOUR === 'dev';

/** Base of the builder-signer gateway: the build's value, else the address setting. */
export const builderSignerUrl: string =
  buildSetting('RIDI_BUILDER_SIGNER_URL', '') || (env.VITE_RIDI_BUILDER_SIGNER_URL ?? '');
/** The builder code orders carry: the build's value, else the address setting. */
export const builderCode: string = buildSetting('RIDI_BUILDER_CODE', '') || (env.VITE_RIDI_BUILDER_CODE ?? '');

export interface DevelopmentCredentials {
  signatureType: string;
  privateKey: string;
  address: string;
}

// The page carries no wallet credentials of its own.
export const developmentCredentials: Readonly<DevelopmentCredentials> = {
  signatureType: '',
  privateKey: '',
  address: '',
};

export function hasDevelopmentCredentials(c: DevelopmentCredentials = developmentCredentials): boolean {
  return c.signatureType !== '' && c.privateKey !== '' && c.address !== '';
}
