// This page's relayer-key service: the back end's commands, this window's
// storage, and the relayer reached as the page's scheme allows.

import { relayerFetchFor } from '../../orders/relayer/app-fetch';
import { relayerKeyNamespace, RelayerKeyService } from '../../orders/relayer/relayer-keys';
import { invoke, pluginFetch } from '../../shell/native';
import { defaultHeaders } from '../frontdoor/rest-request';

export const pageRelayerFetch = relayerFetchFor({
  pluginFetch: (url, init) => pluginFetch(url, init),
  userAgent: defaultHeaders()['User-Agent'] ?? '',
});

export const pageRelayerKeyService = new RelayerKeyService({ invoke, fetch: pageRelayerFetch });

export const relayerKeys = relayerKeyNamespace(pageRelayerKeyService);
