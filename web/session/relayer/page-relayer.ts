// This page's relayer services: the relayer-key service over the back end's
// commands and this window's storage, and the relay client's transport to
// the exchange's relayer, both reaching the relayer as the page's scheme allows.

import { relayerFetchFor, type RelayerWireFetch } from '../../orders/relayer/app-fetch';
import type { RelayClient } from '../../orders/relayer/client/relay-client';
import { installRelayerFetchAdapter } from '../../orders/relayer/relay';
import { relayerKeyNamespace, RelayerKeyService } from '../../orders/relayer/relayer-keys';
import { invoke, pluginFetch } from '../../shell/native';
import { defaultHeaders } from '../frontdoor/rest-request';

const viaPlugin: RelayerWireFetch = (url, init) => pluginFetch(url, init);
const userAgent = (): string => defaultHeaders()['User-Agent'] ?? '';

export const pageRelayerFetch = relayerFetchFor({ pluginFetch: viaPlugin, userAgent: userAgent() });

export const pageRelayerKeyService = new RelayerKeyService({ invoke, fetch: pageRelayerFetch });

export const relayerKeys = relayerKeyNamespace(pageRelayerKeyService);

/** The exchange relayer's requests of this client go through the HTTP plugin on the application page. */
export const installPageRelayerFetchAdapter = (
  client: Pick<RelayClient, 'setAdapter'>,
  { relayerUrl }: { relayerUrl: string },
) => installRelayerFetchAdapter(client, { relayerUrl, pluginFetch: viaPlugin, userAgent: userAgent() });
