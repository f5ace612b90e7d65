import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hashTypedData, recoverTypedDataAddress, type Hex } from 'viem';

vi.mock('../../shell/native', async () => (await import('./fake-backend')).fakeNative);
vi.mock('../frontdoor/protocol-v2', async (original) => {
  const actual = await original<typeof import('../frontdoor/protocol-v2')>();
  return { ...actual, isV2FeatureOff: vi.fn(actual.isV2FeatureOff) };
});

import { PAGE_EVENTS } from '../frontdoor/page-events';
import { V2_ORDERS_OFF_TEXT, isV2FeatureOff, registerV2Tokens } from '../frontdoor/protocol-v2';
import {
  V2_DOMAIN_MISMATCH_TEXT,
  createBackendSigner,
  markOrderPrepStart,
  onSignedTypedData,
  primaryTypeOf,
  type SignedTypedData,
  type TypedDataDomain,
  type TypedDataTypes,
} from './backend-signer';
import { NO_BACKEND } from './backend-call';
import {
  WIRE_KINDS,
  answer,
  backend,
  commandsSent,
  invoke,
  resetBackend,
  testAccount,
  wireVectors,
} from './fake-backend';

const signer = createBackendSigner(wireVectors.address);
const ownAddress = wireVectors.address.toLowerCase();

const capitals = (address: string): string => `0x${address.slice(2).toUpperCase()}`;

interface Vector {
  name: string;
  domain: TypedDataDomain;
  types: TypedDataTypes;
  message: Record<string, unknown>;
  digest: string;
  signature: string;
}

const vectors: Vector[] = WIRE_KINDS.map((name) => ({ name, ...wireVectors[name] }));

const typedData = wireVectors;
const v2 = typedData.v2Order;
const orderFields = v2.types.Order;

let events: { type: string; detail: Record<string, unknown> }[];
let removers: (() => void)[];

beforeEach(() => {
  resetBackend();
  events = [];
  removers = [];
  const page = new EventTarget();
  for (const type of [PAGE_EVENTS.signLatency, PAGE_EVENTS.orderPrep]) {
    page.addEventListener(type, (event) => {
      events.push({ type, detail: (event as CustomEvent<Record<string, unknown>>).detail });
    });
  }
  vi.stubGlobal('dispatchEvent', page.dispatchEvent.bind(page));
});

afterEach(() => {
  removers.forEach((remove) => remove());
  vi.unstubAllGlobals();
});

describe('typed data of the wire contract', () => {
  it.each(vectors)(
    '$name: sends its digest and returns its signature',
    async ({ domain, types, message, digest, signature }) => {
      await expect(signer._signTypedData(domain, types, message)).resolves.toBe(signature);
      expect(commandsSent('signer_sign_hash')).toEqual([{ digestHex: digest }]);
    },
  );

  // viem refuses an address written all in capitals; ethers reads it, so the
  // digest must come out the same through the second encoder.
  it.each(vectors)(
    '$name: the same digest when viem cannot hash the value',
    async ({ domain, types, message, digest }) => {
      const shouted = Object.fromEntries(
        Object.entries(message).map(([key, value]) => [
          key,
          typeof value === 'string' && /^0x[0-9a-fA-F]{40}$/.test(value) && /[a-f]/.test(value)
            ? capitals(value)
            : value,
        ]),
      );
      expect(() =>
        hashTypedData({ domain, types, primaryType: Object.keys(types)[0]!, message: shouted } as Parameters<
          typeof hashTypedData
        >[0]),
      ).toThrow();
      await signer.signTypedData(domain, types, shouted);
      expect(commandsSent('signer_sign_hash')).toEqual([{ digestHex: digest }]);
    },
  );

  it('leaves a declared EIP712Domain out of the primary type and the digest', async () => {
    const { domain, types, message, digest } = vectors.find((v) => v.name === 'legacyOrder')!;
    const withDomain = {
      EIP712Domain: [
        { name: 'name', type: 'string' },
        { name: 'version', type: 'string' },
        { name: 'chainId', type: 'uint256' },
        { name: 'verifyingContract', type: 'address' },
      ],
      ...types,
    };
    await signer.signTypedData(domain, withDomain, message);
    expect(commandsSent('signer_sign_hash')).toEqual([{ digestHex: digest }]);
    expect(withDomain.EIP712Domain).toHaveLength(4);
  });
});

describe('primaryTypeOf', () => {
  const field = (type: string) => [{ name: 'x', type }];
  it.each([
    ['Order alone', { Order: field('uint256') }, 'Order'],
    ['Order using a second type listed first', { Detail: field('uint8'), Order: field('Detail') }, 'Order'],
    ['a type used only as an array', { Leg: field('uint8'), Order: field('Leg[]') }, 'Order'],
    ['a type used as a fixed array of arrays', { Leg: field('uint8'), Order: field('Leg[3][]') }, 'Order'],
    ['a type that refers to itself', { Node: field('Node[]'), Order: field('Node') }, 'Order'],
    ['a cycle picks the first', { A: field('B'), B: field('A') }, 'A'],
  ])('%s', (_case, types, primary) => {
    expect(primaryTypeOf(types)).toBe(primary);
  });
});

describe('V2 orders', () => {
  const V2_TOKEN = '90000000000000000000000000000000000000000000000000000000000000000000000000001';
  registerV2Tokens([V2_TOKEN], 'v2');
  const v2Value = { ...v2.message, tokenId: V2_TOKEN };

  it.each([
    ['domain version 2', { ...v2.domain, version: '2' }, v2Value, V2_DOMAIN_MISMATCH_TEXT],
    ['another chain', { ...v2.domain, chainId: 80002 }, v2Value, V2_DOMAIN_MISMATCH_TEXT],
    [
      'another exchange',
      { ...v2.domain, verifyingContract: typedData.legacyOrder.domain.verifyingContract },
      v2Value,
      V2_DOMAIN_MISMATCH_TEXT,
    ],
    [
      'a token nested one level down',
      { ...v2.domain, version: '2' },
      { order: v2Value, note: 'x' },
      V2_DOMAIN_MISMATCH_TEXT,
    ],
  ])('%s: refused before anything is sent', async (_case, domain, value, text) => {
    await expect(signer.signTypedData(domain, { Order: orderFields }, value)).rejects.toThrow(text);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('refused with the exchange domain when V2 orders are switched off', async () => {
    vi.mocked(isV2FeatureOff).mockReturnValueOnce(true);
    await expect(signer.signTypedData(v2.domain, { Order: orderFields }, v2Value)).rejects.toThrow(V2_ORDERS_OFF_TEXT);
    expect(isV2FeatureOff).toHaveBeenCalledWith('orders');
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['as given', v2.domain, V2_TOKEN],
    [
      'contract in lower case, token as a big integer',
      { ...v2.domain, verifyingContract: v2.domain.verifyingContract.toLowerCase() },
      BigInt(V2_TOKEN),
    ],
  ])('signed for the V2 exchange domain, %s', async (_case, domain, tokenId) => {
    const message = { ...v2.message, tokenId };
    const signature = (await signer.signTypedData(domain, { Order: orderFields }, message)) as Hex;
    const recovered = await recoverTypedDataAddress({
      domain: domain as { verifyingContract: Hex },
      types: { Order: orderFields },
      primaryType: 'Order',
      message: { ...message, tokenId: BigInt(V2_TOKEN) } as Record<string, unknown>,
      signature,
    });
    expect(recovered).toBe(testAccount.address);
  });

  it('a big-integer V2 token is still refused on the wrong domain', async () => {
    const value = { ...v2.message, tokenId: BigInt(V2_TOKEN) };
    await expect(signer.signTypedData({ ...v2.domain, version: '2' }, { Order: orderFields }, value)).rejects.toThrow(
      V2_DOMAIN_MISMATCH_TEXT,
    );
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('signatures from the back end', () => {
  const { domain, types, message } = typedData.legacyOrder;
  const hex130 = 'ab'.repeat(65);

  it.each([
    ['129 hex digits', `0x${hex130.slice(1)}`, false],
    ['131 hex digits', `0x${hex130}a`, false],
    ['no 0x', hex130, false],
    ['not text', 42, false],
    ['upper-case, 130 digits', `0x${hex130.toUpperCase()}`, true],
  ])('%s', async (_case, reply, accepted) => {
    answer('signer_sign_hash', () => reply);
    answer('signer_sign_personal_message', () => reply);
    const typed = signer.signTypedData(domain, types, message);
    const personal = signer.signMessage('abc');
    if (accepted) {
      await expect(typed).resolves.toBe(reply);
      await expect(personal).resolves.toBe(reply);
    } else {
      await expect(typed).rejects.toThrow('signer_sign_hash returned a malformed signature');
      await expect(personal).rejects.toThrow('signer_sign_personal_message returned a malformed signature');
    }
  });

  it("passes the back end's error string through", async () => {
    answer('signer_sign_hash', () => {
      throw 'no signer loaded';
    });
    await expect(signer.signTypedData(domain, types, message)).rejects.toBe('no signer loaded');
  });

  it('without the back end both signing methods fail at once', async () => {
    backend.present = false;
    await expect(signer.signTypedData(domain, types, message)).rejects.toBe(NO_BACKEND);
    await expect(signer.signMessage('abc')).rejects.toBe(NO_BACKEND);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('a malformed signature is not announced', async () => {
    const seen = vi.fn();
    removers.push(onSignedTypedData(seen));
    answer('signer_sign_hash', () => '0x00');
    await expect(signer.signTypedData(domain, types, message)).rejects.toThrow();
    expect(seen).not.toHaveBeenCalled();
  });
});

describe('signMessage', () => {
  it.each([
    ['text as UTF-8', 'abc', '0x616263'],
    ['non-ASCII text as UTF-8', 'é', '0xc3a9'],
    ['a text that looks like hex, still as text', '0x12', '0x30783132'],
    ['bytes as given', new Uint8Array([0, 255]), '0x00ff'],
    ['no bytes', new Uint8Array([]), '0x'],
  ])('%s', async (_case, message, messageHex) => {
    await signer.signMessage(message);
    expect(commandsSent('signer_sign_personal_message')).toEqual([{ messageHex }]);
  });

  it('returns the signature the test key makes over the personal message', async () => {
    const expected = await testAccount.signMessage({ message: 'Hello' });
    await expect(signer.signMessage('Hello')).resolves.toBe(expected);
  });
});

describe('order timings', () => {
  const clock = (...readings: number[]) => {
    const now = vi.spyOn(performance, 'now');
    readings.forEach((reading) => now.mockReturnValueOnce(reading));
  };

  it('an order reports its signing time, and the preparation mark once', async () => {
    const { domain, types, message } = typedData.legacyOrder;
    markOrderPrepStart(1000);
    clock(1010.04, 1012.37);
    await signer.signTypedData(domain, types, message);
    clock(2000, 2001.25);
    await signer.signTypedData(domain, types, message);
    expect(events).toEqual([
      { type: PAGE_EVENTS.signLatency, detail: { ms: 2.3 } },
      { type: PAGE_EVENTS.orderPrep, detail: { ms: 12.4, signMs: 2.3 } },
      { type: PAGE_EVENTS.signLatency, detail: { ms: 1.3 } },
    ]);
  });

  it('other typed data reports nothing and leaves the mark for the order', async () => {
    const { domain, types, message } = typedData.level1;
    markOrderPrepStart(500);
    clock(600, 601);
    await signer.signTypedData(domain, types, message);
    expect(events).toEqual([]);

    const order = typedData.legacyOrder;
    clock(700, 702);
    await signer.signTypedData(order.domain, order.types, order.message);
    expect(events.map((e) => e.detail)).toEqual([{ ms: 2 }, { ms: 202, signMs: 2 }]);
  });
});

describe('signed typed data listeners', () => {
  const { domain, types, message, signature } = vectors.find((v) => v.name === 'legacyOrder')!;

  it('hear each signature; a throwing or rejecting listener does not fail it', async () => {
    const heard: SignedTypedData[] = [];
    removers.push(
      onSignedTypedData(() => {
        throw new Error('listener fault');
      }),
      onSignedTypedData(() => Promise.reject(new Error('listener fault'))),
      onSignedTypedData((signed: SignedTypedData) => heard.push(signed)),
    );
    await expect(signer.signTypedData(domain, types, message)).resolves.toBe(signature);
    expect(heard).toEqual([{ domain, types, value: message, signature, primaryType: 'Order' }]);
  });

  it('stop hearing once removed; a non-function gets a remover that does nothing', async () => {
    const seen = vi.fn();
    onSignedTypedData(seen)();
    const remover = onSignedTypedData('not a listener');
    expect(remover).not.toThrow();
    await signer.signTypedData(domain, types, message);
    expect(seen).not.toHaveBeenCalled();
  });
});

describe('createBackendSigner', () => {
  it('is frozen, lower-cases its address and calls nothing until it signs', async () => {
    const made = createBackendSigner(` ${testAccount.address} `);
    expect(Object.isFrozen(made)).toBe(true);
    expect(made.address).toBe(ownAddress);
    await expect(made.getAddress()).resolves.toBe(ownAddress);
    expect(made.signTypedData).toBe(made._signTypedData);
    expect(made.connect()).toBe(made);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['too short', '0x1234'],
    ['empty', ''],
    ['too long', `${ownAddress}00`],
    ['without 0x', ownAddress.slice(2)],
    ['a private key handed over by mistake', wireVectors.privateKey],
  ])('refuses an address %s, without repeating it', (_case, address) => {
    let refusal: unknown;
    try {
      createBackendSigner(address);
    } catch (error) {
      refusal = error;
    }
    expect(refusal).toBeInstanceOf(Error);
    if (address !== '') expect(String(refusal)).not.toContain(address.slice(2));
  });
});
