// The client of the relayer: relayed calls from an owner's proxy wallet,
// Safe or deposit wallet (paths and bodies in the simulator's
// docs/services.md, "Relayer"). Every digest is computed here from the
// checked call, the relayer's nonce and the relay fields (digests.ts); the
// signer is handed what was hashed so it can rebuild it and refuse anything
// else. Relayer failures reach callers as errors whose message is JSON:
// {"error":"request error", status, statusText, data} when an answer came,
// else {"error":"connection error"}; neither carries a header, key or
// signature. Refusals made here (no type, two calls, an undeployed Safe)
// happen before anything is signed.

import { CLOB_SETTINGS } from '../../../session/frontdoor/endpoints';
import { deriveProxyWallet, deriveSafe } from './derive';
import {
  depositBatchTypedData,
  proxyCallData,
  proxyRelayDigest,
  safeTxTypedData,
  typedDataDigest,
  type DepositWalletCall,
  type ProxyRelayFields,
  type RelayCall,
  type TypedFields,
} from './digests';
import { fetchAdapter, type RelayHttpAdapter, type RelayHttpAnswer, type RelayParams } from './http';

export * from './digests';
export { deriveProxyWallet, deriveSafe } from './derive';

export type RelayTxType = 'PROXY' | 'SAFE';

/** The signer a relayed send borrows: the owner's key. */
export interface RelaySigner {
  getAddress(): Promise<string> | string;
  /** Signs the digest's bytes as a personal message; `fields` is what it hashes. */
  signMessage(digest: string, fields: ProxyRelayFields): Promise<string>;
  /** Signs typed data; `value` holds the call. */
  signTypedData(domain: Record<string, unknown>, types: TypedFields, value: Record<string, unknown>): Promise<string>;
  /** Gas for the call; a throw (a preflight revert) ends the send. */
  estimateGas(tx: { from: string; to: string; data: string }): Promise<bigint | number | string>;
}

export interface BuilderConfig {
  isValid: boolean;
  generateBuilderHeaders(): Promise<Record<string, string>> | Record<string, string>;
}

/** A relayed transaction as the relayer lists it. */
export interface RelayerTransaction {
  transactionID: string;
  transactionHash: string;
  state: string;
  [field: string]: unknown;
}

export interface SubmittedTransaction {
  transactionID: string;
  transactionHash: string;
  state: string;
  /** The record once mined or confirmed; nothing when it failed or polling ended. */
  wait(): Promise<RelayerTransaction | undefined>;
}

export interface RelayClientOptions {
  adapter?: RelayHttpAdapter;
  sleep?: (ms: number) => Promise<void>;
  pollIntervalMs?: number;
  maxPolls?: number;
  timeoutMs?: number;
  /** Factories and init-code hashes; the build's settings by default. */
  settings?: {
    PROXY_FACTORY: string;
    PROXY_INIT_CODE_HASH: string;
    SAFE_FACTORY: string;
    SAFE_INIT_CODE_HASH: string;
  };
}

const MINED = new Set(['STATE_MINED', 'STATE_CONFIRMED']);
const FAILED = new Set(['STATE_FAILED', 'STATE_INVALID']);
const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const HEX_DATA = /^0x([0-9a-fA-F]{2})*$/;
const SIGNATURE = /^0x[0-9a-fA-F]{130}$/;
const DECIMAL = /^[0-9]+$/;

const requestError = (status: number, statusText: string, data: unknown): Error =>
  new Error(JSON.stringify({ error: 'request error', status, statusText, data }));
const connectionError = (): Error => new Error(JSON.stringify({ error: 'connection error' }));
const answerError = (a: RelayHttpAnswer, body: unknown): Error =>
  requestError(a.status, a.statusText ?? '', body === undefined ? a.data : body);

/** An answer's parsed body and its status line. */
interface Answer {
  body: unknown;
  status: number;
  statusText: string;
}
const incomplete = (a: Answer): Error => requestError(a.status, a.statusText, a.body);
const fieldsOf = (a: Answer): Record<string, unknown> =>
  a.body && typeof a.body === 'object' && !Array.isArray(a.body) ? (a.body as Record<string, unknown>) : {};

const parsed = (text: string): unknown => {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
};

function checkedCall(call: RelayCall): RelayCall {
  if (!call || !ADDRESS.test(String(call.to)) || !HEX_DATA.test(String(call.data)))
    throw new Error('relay client: a call needs a target address and hex data');
  return { to: call.to.toLowerCase(), data: call.data.toLowerCase() };
}

const decimalOf = (v: bigint | number | string): string => {
  const text = typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(Math.trunc(v)) : v.toString();
  if (!DECIMAL.test(text) || BigInt(text) === 0n) throw new Error('relay client: the gas estimate is not a count');
  return String(BigInt(text));
};

export class RelayClient {
  readonly contractConfig: {
    ProxyContracts: { ProxyFactory: string };
    SafeContracts: { SafeFactory: string };
  };
  private adapter: RelayHttpAdapter;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly pollIntervalMs: number;
  private readonly maxPolls: number;
  private readonly timeoutMs: number;
  private readonly settings: NonNullable<RelayClientOptions['settings']>;

  constructor(
    readonly relayerUrl: string,
    readonly chainId: number,
    public signer?: RelaySigner,
    readonly builderConfig?: BuilderConfig,
    readonly relayTxType?: RelayTxType,
    options: RelayClientOptions = {},
  ) {
    this.relayerUrl = relayerUrl.replace(/\/+$/, '');
    this.adapter = options.adapter ?? fetchAdapter();
    this.sleep = options.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
    this.pollIntervalMs = options.pollIntervalMs ?? 2_000;
    this.maxPolls = options.maxPolls ?? 30;
    this.timeoutMs = options.timeoutMs ?? 30_000;
    this.settings = options.settings ?? CLOB_SETTINGS;
    this.contractConfig = {
      ProxyContracts: { ProxyFactory: this.settings.PROXY_FACTORY },
      SafeContracts: { SafeFactory: this.settings.SAFE_FACTORY },
    };
  }

  /** Replaces the HTTP adapter (the app page's own transport). */
  setAdapter(adapter: RelayHttpAdapter): void {
    this.adapter = adapter;
  }

  /** One relayed call from the owner's proxy wallet or Safe. */
  async execute(calls: readonly RelayCall[], metadata = ''): Promise<SubmittedTransaction> {
    if (this.relayTxType !== 'PROXY' && this.relayTxType !== 'SAFE')
      throw new Error('relay client: no relay type (PROXY or SAFE) for execute');
    if (!Array.isArray(calls) || calls.length !== 1) throw new Error('relay client: one call per relayed send');
    const call = checkedCall(calls[0]!);
    const signer = this.requireSigner();
    const from = await this.ownerOf(signer);
    return this.relayTxType === 'PROXY'
      ? this.executeProxy(signer, from, call, metadata)
      : this.executeSafe(signer, from, call, metadata);
  }

  /** One call from the owner's deposit wallet, valid until `deadline` (decimal seconds). */
  async executeDepositWalletBatch(
    calls: readonly DepositWalletCall[],
    depositWallet: string,
    deadline: string,
  ): Promise<SubmittedTransaction> {
    if (!Array.isArray(calls) || calls.length !== 1) throw new Error('relay client: one call per relayed send');
    const { target, value, data } = calls[0]!;
    if (value !== '0') throw new Error('relay client: a relayed call moves no value');
    const call = checkedCall({ to: target, data });
    if (!ADDRESS.test(depositWallet)) throw new Error('relay client: the deposit wallet is not an address');
    if (!DECIMAL.test(deadline)) throw new Error('relay client: the deadline is not a decimal count of seconds');
    const signer = this.requireSigner();
    const from = await this.ownerOf(signer);
    const wallet = depositWallet.toLowerCase();
    const nonce = await this.nonceOf(from, 'WALLET');
    const typed = depositBatchTypedData(
      wallet,
      [{ target: call.to, value: '0', data: call.data }],
      nonce,
      deadline,
      this.chainId,
    );
    const signature = await this.signTyped(signer, typed);
    return this.submit({
      type: 'WALLET',
      from,
      to: call.to,
      data: call.data,
      proxyWallet: wallet,
      nonce,
      signature,
      signatureParams: { deadline },
    });
  }

  /** The relayer's list for a transaction id, as sent. */
  async getTransaction(id: string): Promise<RelayerTransaction[]> {
    return (await this.get('/transaction', { id })).body as RelayerTransaction[];
  }

  private async executeProxy(signer: RelaySigner, from: string, call: RelayCall, metadata: string) {
    const factory = this.contractConfig.ProxyContracts.ProxyFactory;
    const proxyWallet = deriveProxyWallet(from, factory, this.settings.PROXY_INIT_CODE_HASH);
    const payload = await this.get('/relay-payload', { address: from, type: 'PROXY' });
    const relayHub = String(fieldsOf(payload).address ?? '');
    const nonce = String(fieldsOf(payload).nonce ?? '');
    if (!ADDRESS.test(relayHub) || !DECIMAL.test(nonce)) throw incomplete(payload);
    const data = proxyCallData(call);
    const gasLimit = decimalOf(await signer.estimateGas({ from, to: factory.toLowerCase(), data }));
    const fields: ProxyRelayFields = {
      from,
      to: factory.toLowerCase(),
      data,
      relayerFee: '0',
      gasPrice: '0',
      gasLimit,
      nonce,
      relayHub: relayHub.toLowerCase(),
    };
    const signature = this.checkedSignature(await signer.signMessage(proxyRelayDigest(fields), fields));
    return this.submit({
      type: 'PROXY',
      from,
      to: call.to,
      data: call.data,
      proxyWallet,
      nonce,
      signature,
      signatureParams: { relayerFee: '0', gasPrice: '0', gasLimit, relayHub: fields.relayHub },
      metadata,
    });
  }

  private async executeSafe(signer: RelaySigner, from: string, call: RelayCall, metadata: string) {
    const safe = deriveSafe(from, this.contractConfig.SafeContracts.SafeFactory, this.settings.SAFE_INIT_CODE_HASH);
    const deployed = await this.get('/deployed', { address: safe });
    if (typeof fieldsOf(deployed).deployed !== 'boolean') throw incomplete(deployed);
    if (!fieldsOf(deployed).deployed) throw new Error(`relay client: the Safe ${safe} is not deployed`);
    const nonce = await this.nonceOf(from, 'SAFE');
    const signature = await this.signTyped(signer, safeTxTypedData(safe, call, nonce, this.chainId));
    return this.submit({
      type: 'SAFE',
      from,
      to: call.to,
      data: call.data,
      proxyWallet: safe,
      nonce,
      signature,
      signatureParams: {
        operation: '0',
        safeTxnGas: '0',
        baseGas: '0',
        gasPrice: '0',
        gasToken: '0x0000000000000000000000000000000000000000',
        refundReceiver: '0x0000000000000000000000000000000000000000',
      },
      metadata,
    });
  }

  private requireSigner(): RelaySigner {
    if (!this.signer) throw new Error('relay client: no signer');
    return this.signer;
  }

  private async ownerOf(signer: RelaySigner): Promise<string> {
    const address = await signer.getAddress();
    if (!ADDRESS.test(String(address))) throw new Error('relay client: the signer has no address');
    return address.toLowerCase();
  }

  private async nonceOf(address: string, type: 'SAFE' | 'WALLET'): Promise<string> {
    const answer = await this.get('/nonce', { address, type });
    const nonce = String(fieldsOf(answer).nonce ?? '');
    if (!DECIMAL.test(nonce)) throw incomplete(answer);
    return nonce;
  }

  private async signTyped(signer: RelaySigner, typed: ReturnType<typeof safeTxTypedData>): Promise<string> {
    // The digest is computed first: typed data that does not hash is refused before the signer sees it.
    typedDataDigest(typed);
    return this.checkedSignature(await signer.signTypedData({ ...typed.domain }, typed.types, typed.value));
  }

  private checkedSignature(signature: string): string {
    if (!SIGNATURE.test(String(signature))) throw new Error('relay client: the signer gave no 65-byte signature');
    return signature.toLowerCase();
  }

  private async submit(body: Record<string, unknown>): Promise<SubmittedTransaction> {
    const answer = await this.request('POST', '/submit', undefined, JSON.stringify(body));
    const fields = fieldsOf(answer);
    const id = fields.transactionID;
    if (typeof id !== 'string' || id === '') throw incomplete(answer);
    return {
      transactionID: id,
      transactionHash: typeof fields.transactionHash === 'string' ? fields.transactionHash : '',
      state: typeof fields.state === 'string' ? fields.state : '',
      wait: () => this.waitFor(id),
    };
  }

  private async waitFor(id: string): Promise<RelayerTransaction | undefined> {
    for (let poll = 0; poll < this.maxPolls; poll++) {
      await this.sleep(this.pollIntervalMs);
      let record: RelayerTransaction | undefined;
      try {
        const list = await this.getTransaction(id);
        record = Array.isArray(list) ? list[0] : undefined;
      } catch {
        continue; // a failed poll is "not yet"
      }
      if (record && MINED.has(record.state)) return record;
      if (record && FAILED.has(record.state)) return undefined;
    }
    return undefined;
  }

  private get(path: string, params: RelayParams): Promise<Answer> {
    return this.request('GET', path, params);
  }

  private async request(method: string, path: string, params?: RelayParams, data?: string): Promise<Answer> {
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (data !== undefined) headers['Content-Type'] = 'application/json';
    // Every relayer path is authenticated, so the builder's headers go on each.
    if (this.builderConfig) Object.assign(headers, await this.builderConfig.generateBuilderHeaders());
    let answer;
    try {
      answer = await this.adapter({
        url: this.relayerUrl + path,
        method,
        params,
        headers,
        data,
        timeout: this.timeoutMs,
        validateStatus: (status) => status >= 200 && status < 300,
      });
    } catch (failure) {
      const response = (failure as { response?: RelayHttpAnswer } | null)?.response;
      if (!response || typeof response.status !== 'number') throw connectionError();
      throw answerError(response, parsed(String(response.data)));
    }
    const body = parsed(String(answer.data));
    if (body === undefined || answer.status < 200 || answer.status >= 300) throw answerError(answer, body);
    return { body, status: answer.status, statusText: answer.statusText };
  }
}
