// One code and one user text for any failure of sign-in or of the connection
// to the exchange. The first row that matches wins, so the order of the rows
// is part of the meaning: a location refusal beats everything, credentials
// come last.

import { HOSTS } from '../frontdoor/endpoints';
import { isEdgePageText } from '../gateway-errors';
import { errorStatus, errorText } from '../../orders/status-codes';

export type ErrorCode =
  | 'EDGE_BLOCKED'
  | 'GEO_BLOCKED'
  | 'GATEWAY_CHALLENGED'
  | 'RATE_LIMITED'
  | 'SERVICE_UNAVAILABLE'
  | 'NETWORK'
  | 'SIGNER_BLOCKED'
  | 'NO_SIGNER'
  | 'BAD_KEY'
  | 'WALLET_NOT_SETUP'
  | 'WRONG_KEY'
  | 'CREDENTIALS';

export interface ErrorClassification {
  code: ErrorCode;
  friendly: string;
  retryable: boolean;
  /** The text that was classified. */
  raw: string;
}

export const CONNECT_FAILED_TEXT = 'Failed to connect to Ridivedaza.';

export interface TaxonomyOptions {
  /** The exchange's web address, named where the trader must finish wallet setup. */
  siteUrl?: string;
  /** Where an email or social sign-in's key can be exported again. */
  keyExportUrl?: string;
}

interface Row {
  code: ErrorCode;
  retryable: boolean;
  statuses: readonly number[];
  patterns: readonly RegExp[];
  friendly: string;
}

const EDGE_TEXT =
  "Ridivedaza's security layer blocked this request before it reached the exchange. Wait a minute and try again; if it keeps happening, contact support.";
const RAY_ID = /Ray ID:\s*(?:<strong\b[^>]*>\s*)?([0-9a-f]{8,32})(?![0-9a-f])/i;
const SLOW_DOWN_TEXT = 'Ridivedaza is rate-limiting sign-ins right now. Wait ~30 seconds, then try again.';

function rowsFor(siteUrl: string, keyExportUrl: string): readonly Row[] {
  return [
    {
      code: 'GEO_BLOCKED',
      retryable: true,
      statuses: [451, 403],
      patterns: [
        /\b451\b/i,
        /\bgeo/i,
        /jurisdiction/i,
        /region-block/i,
        /not available in your (?:region|country|location)/i,
        /restricted (?:region|jurisdiction|location|territory)/i,
        /access denied/i,
      ],
      friendly:
        "Ridivedaza isn't reachable from your location. Turn off any VPN and try again; if it keeps happening, contact support.",
    },
    {
      code: 'GATEWAY_CHALLENGED',
      retryable: true,
      statuses: [],
      patterns: [/upstream is (?:rate-limiting or )?challenging/i],
      friendly: SLOW_DOWN_TEXT,
    },
    {
      code: 'RATE_LIMITED',
      retryable: true,
      statuses: [429],
      patterns: [/\b429\b/, /\b1015\b/, /rate[ _-]?limit/i, /too many requests/i],
      friendly: SLOW_DOWN_TEXT,
    },
    {
      code: 'SERVICE_UNAVAILABLE',
      retryable: true,
      statuses: [500, 502, 503, 504],
      patterns: [
        /\b5\d\d\b/,
        /bad gateway/i,
        /gateway timeout/i,
        /service unavailable/i,
        /temporarily unavailable/i,
        /maintenance/i,
        /restarting/i,
      ],
      friendly:
        "Ridivedaza's login service is briefly unavailable (likely a restart or maintenance). Try again in a minute.",
    },
    {
      code: 'NETWORK',
      retryable: true,
      statuses: [],
      patterns: [
        /failed to fetch/i,
        /fetch failed/i,
        /load failed/i,
        /network error/i,
        /\beconn(?:reset|refused|aborted)\b/i,
        /\benotfound\b/i,
        /connection (?:reset|refused|closed|aborted|failed|error)/i,
        /couldn[’']?t (?:reach|connect)/i,
        /net::err_/i,
        /\btimed? out\b/i,
      ],
      friendly: "Couldn't reach Ridivedaza. Check your internet connection (and turn off any VPN), then try again.",
    },
    {
      code: 'SIGNER_BLOCKED',
      retryable: false,
      statuses: [],
      patterns: [/restricted:\s*signing/i, /only available from the main/i, /restricted to main window/i],
      friendly:
        'Signing was blocked from this window. Please close and reopen the app, then sign in from the main window.',
    },
    {
      code: 'NO_SIGNER',
      retryable: false,
      statuses: [],
      patterns: [/no signer loaded/i, /\bsigner\b.*\b(?:not loaded|undefined|missing)\b/i, /call signer_load/i],
      friendly: "Your signing key didn't load. Please re-enter your private key and try again.",
    },
    {
      code: 'BAD_KEY',
      retryable: false,
      statuses: [],
      patterns: [
        /invalid (?:private )?(?:key|format|length|hex)\b/i,
        /expected 0x/i,
        /secp256k1/i,
        /\bzero\b.*private key/i,
        /\b(?:on|off)-curve\b/i,
      ],
      friendly: "That private key isn't valid. Paste the full key — 0x followed by 64 hex characters.",
    },
    {
      code: 'WALLET_NOT_SETUP',
      retryable: false,
      statuses: [],
      patterns: [
        /ridi_1271 is not supported/i,
        /maker (?:address )?not allowed/i,
        /order signer address/i,
        /not (?:deployed|registered)/i,
        /signer address has to be/i,
      ],
      friendly: `This wallet isn't fully set up for trading yet. Finish setup and add funds at ${siteUrl}, then sign in again.`,
    },
    {
      code: 'WRONG_KEY',
      retryable: false,
      statuses: [],
      patterns: [/signer does not match/i, /does not (?:own|control)/i, /wrong (?:wallet|key|account)/i],
      friendly: `This private key doesn't control that Ridivedaza wallet. Use the key for the account that owns the funds: export it again from ${keyExportUrl} for an email, Google, Telegram or Steam sign-in, or from your wallet (MetaMask, Phantom) for a wallet sign-in.`,
    },
    {
      code: 'CREDENTIALS',
      retryable: true,
      statuses: [],
      patterns: [
        /failed to create\b.*\bapi credentials/i,
        /api credentials/i,
        /\b401\b/,
        /unauthorized/i,
        /invalid (?:api )?key/i,
        /not authenticated/i,
      ],
      friendly: `Ridivedaza didn't return trading credentials. This is usually temporary — try again in a moment. If it keeps happening, make sure your wallet is funded and set up at ${siteUrl}.`,
    },
  ];
}

const buildEnv = (import.meta.env ?? {}) as Record<string, unknown>;
const buildKeyExportUrl = typeof buildEnv.VITE_KEY_EXPORT_URL === 'string' ? buildEnv.VITE_KEY_EXPORT_URL.trim() : '';

export function createTaxonomy({
  siteUrl = HOSTS.site,
  keyExportUrl = buildKeyExportUrl || HOSTS.site,
}: TaxonomyOptions = {}) {
  const rows = rowsFor(siteUrl, keyExportUrl);

  function classifyError(error: unknown): ErrorClassification | null {
    const raw = errorText(error);
    const status = errorStatus(error);
    if (isEdgePageText(raw) && status !== 451) {
      const ray = RAY_ID.exec(raw)?.[1];
      return {
        code: 'EDGE_BLOCKED',
        retryable: true,
        friendly: ray ? `${EDGE_TEXT} (Reference: ${ray})` : EDGE_TEXT,
        raw,
      };
    }
    const row = rows.find(
      (candidate) =>
        (status !== undefined && candidate.statuses.includes(status)) ||
        candidate.patterns.some((pattern) => pattern.test(raw)),
    );
    return row ? { code: row.code, retryable: row.retryable, friendly: row.friendly, raw } : null;
  }

  return {
    classifyError,
    friendlyError: (error: unknown): string =>
      classifyError(error)?.friendly ?? (errorText(error) || CONNECT_FAILED_TEXT),
  };
}

const pageTaxonomy = createTaxonomy();

export const classifyError = pageTaxonomy.classifyError;
export const friendlyError = pageTaxonomy.friendlyError;
