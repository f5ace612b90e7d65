// Which exchange contract settles an order, and so which spender's allowance
// an order needs. An address the build left empty is no contract: an order
// is never checked or refreshed against a blank spender.

import { CLOB_SETTINGS, type ClobSettings } from '../session/frontdoor/endpoints';

export type ContractSettings = Pick<
  ClobSettings,
  'EXCHANGE_ADDRESS' | 'NEG_RISK_EXCHANGE_ADDRESS' | 'V2_EXCHANGE_ADDRESS' | 'NEG_RISK_ADAPTER_ADDRESS'
>;

const configured = (value: string | undefined): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;

/**
 * Order version 2 (tokens of the first protocol) settles on the neg-risk or
 * the standard exchange, version 3 (V2 tokens) on the V2 exchange; any other
 * version has none.
 */
export function settlingExchange(
  orderVersion: unknown,
  negRisk: unknown,
  settings: ContractSettings = CLOB_SETTINGS,
): string | undefined {
  if (orderVersion === 3) return configured(settings.V2_EXCHANGE_ADDRESS);
  if (orderVersion === 2)
    return configured(negRisk === true ? settings.NEG_RISK_EXCHANGE_ADDRESS : settings.EXCHANGE_ADDRESS);
  return undefined;
}

export function negRiskAdapter(settings: ContractSettings = CLOB_SETTINGS): string | undefined {
  return configured(settings.NEG_RISK_ADAPTER_ADDRESS);
}
