// What each relayed wallet kind signs, and so what the relayer verifies
// before it broadcasts. Each is what the wallet's own contract (or the
// relay hub in front of it) checks on chain, so a relayer that verifies
// anything else would relay calls the chain then refuses:
// - PROXY: the proxy factory's relay hash, keccak256("rlx:" ‖ from ‖ to ‖
//   data ‖ relayerFee ‖ gasPrice ‖ gasLimit ‖ nonce ‖ relayHub), where `to` is
//   the proxy factory and `data` its proxy((uint8,address,uint256,bytes)[])
//   call wrapping the one call; the owner signs the hash's bytes as a
//   personal message. Fee and gas price are 0 (the relayer pays), the gas
//   limit is the owner's estimate, relayHub the address /relay-payload names.
// - SAFE: the Safe's EIP-712 SafeTx (domain: chain id and the Safe) with
//   operation CALL, no refund, no gas payment and the Safe's nonce.
// - WALLET: the deposit wallet's EIP-712 Batch(Call[] calls, uint256 nonce,
//   uint256 deadline) (domain "DepositWallet", "1", chain id, the wallet).
// The relayer rebuilds each digest from the submit body and recovers the
// owner; relay-vectors.json pins one of each, checked by both sides.

import {
  concat,
  encodeFunctionData,
  hashTypedData,
  keccak256,
  pad,
  parseAbi,
  stringToHex,
  toHex,
  type Hex,
  type TypedDataDomain,
} from 'viem';

export const ZERO_ADDRESS = '0x0000000000000000000000000000000000000000';

/** One call a relayed wallet makes. */
export interface RelayCall {
  to: string;
  data: string;
}

/** What the PROXY relay hash covers, handed to the signer with the digest so it can rebuild it. */
export interface ProxyRelayFields {
  from: string;
  /** The proxy factory. */
  to: string;
  /** The factory's proxy call wrapping the one call. */
  data: string;
  relayerFee: string;
  gasPrice: string;
  gasLimit: string;
  nonce: string;
  relayHub: string;
}

export type TypedFields = Record<string, readonly { name: string; type: string }[]>;

/** Typed data as a signer takes it: `value` holds the call. */
export interface RelayTypedData {
  domain: TypedDataDomain;
  types: TypedFields;
  primaryType: string;
  value: Record<string, unknown>;
}

const PROXY_ABI = parseAbi(['function proxy((uint8 typeCode, address to, uint256 value, bytes data)[] calls)']);
/** The proxy call's type code of a plain CALL. */
const CALL = 1;

const word = (decimal: string): Hex => pad(toHex(BigInt(decimal)), { size: 32 });

/** The proxy factory's call that makes the owner's proxy wallet run `call`. */
export function proxyCallData(call: RelayCall): Hex {
  return encodeFunctionData({
    abi: PROXY_ABI,
    functionName: 'proxy',
    args: [[{ typeCode: CALL, to: call.to as Hex, value: 0n, data: call.data as Hex }]],
  });
}

/** The PROXY relay hash; the owner signs its bytes as a personal message. */
export function proxyRelayDigest(f: ProxyRelayFields): Hex {
  return keccak256(
    concat([
      stringToHex('rlx:'),
      f.from as Hex,
      f.to as Hex,
      f.data as Hex,
      word(f.relayerFee),
      word(f.gasPrice),
      word(f.gasLimit),
      word(f.nonce),
      f.relayHub as Hex,
    ]),
  );
}

const SAFE_TX_TYPES = {
  SafeTx: [
    { name: 'to', type: 'address' },
    { name: 'value', type: 'uint256' },
    { name: 'data', type: 'bytes' },
    { name: 'operation', type: 'uint8' },
    { name: 'safeTxGas', type: 'uint256' },
    { name: 'baseGas', type: 'uint256' },
    { name: 'gasPrice', type: 'uint256' },
    { name: 'gasToken', type: 'address' },
    { name: 'refundReceiver', type: 'address' },
    { name: 'nonce', type: 'uint256' },
  ],
} as const;

/** The Safe transaction of one plain call at `nonce`. */
export function safeTxTypedData(safe: string, call: RelayCall, nonce: string, chainId: number): RelayTypedData {
  return {
    domain: { chainId, verifyingContract: safe as Hex },
    types: SAFE_TX_TYPES,
    primaryType: 'SafeTx',
    value: {
      to: call.to,
      value: '0',
      data: call.data,
      operation: 0,
      safeTxGas: '0',
      baseGas: '0',
      gasPrice: '0',
      gasToken: ZERO_ADDRESS,
      refundReceiver: ZERO_ADDRESS,
      nonce,
    },
  };
}

/** One call of a deposit-wallet batch. */
export interface DepositWalletCall {
  target: string;
  value: string;
  data: string;
}

const BATCH_TYPES = {
  Batch: [
    { name: 'calls', type: 'Call[]' },
    { name: 'nonce', type: 'uint256' },
    { name: 'deadline', type: 'uint256' },
  ],
  Call: [
    { name: 'target', type: 'address' },
    { name: 'value', type: 'uint256' },
    { name: 'data', type: 'bytes' },
  ],
} as const;

/** The deposit wallet's batch at `nonce`, valid until `deadline` (seconds). */
export function depositBatchTypedData(
  wallet: string,
  calls: readonly DepositWalletCall[],
  nonce: string,
  deadline: string,
  chainId: number,
): RelayTypedData {
  return {
    domain: { name: 'DepositWallet', version: '1', chainId, verifyingContract: wallet as Hex },
    types: BATCH_TYPES,
    primaryType: 'Batch',
    value: { calls: calls.map((c) => ({ target: c.target, value: c.value, data: c.data })), nonce, deadline },
  };
}

const numbers = (v: unknown): unknown =>
  Array.isArray(v)
    ? v.map(numbers)
    : v && typeof v === 'object'
      ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, numbers(x)]))
      : typeof v === 'string' && /^[0-9]+$/.test(v)
        ? BigInt(v)
        : v;

/**
 * Typed data in the form viem hashes and signs: the primary type is the one
 * no other type refers to, decimal texts become integers.
 */
export function viemTypedData(domain: TypedDataDomain, types: TypedFields, value: Record<string, unknown>) {
  const referenced = new Set(Object.values(types).flatMap((fields) => fields.map((f) => f.type.replace(/\[\]$/, ''))));
  const primaryType = Object.keys(types).find((name) => !referenced.has(name));
  if (!primaryType) throw new Error('relay typed data: no primary type');
  return { domain, types, primaryType, message: numbers(value) as Record<string, unknown> } as Parameters<
    typeof hashTypedData
  >[0];
}

/** The EIP-712 digest of relay typed data. */
export function typedDataDigest(t: RelayTypedData): Hex {
  return hashTypedData(viemTypedData(t.domain, t.types, t.value));
}
