// The V2 exchange contract is a build setting like every outside address; the
// default is the exchange's published contract.

const DEFAULT_V2_EXCHANGE_ADDRESS = '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa';

const configured: unknown = import.meta.env?.VITE_V2_EXCHANGE_ADDRESS;

export const V2_EXCHANGE_ADDRESS: string =
  typeof configured === 'string' && /^0x[0-9a-fA-F]{40}$/.test(configured.trim()) ? configured.trim() : DEFAULT_V2_EXCHANGE_ADDRESS;
