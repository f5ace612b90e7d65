// Signing vectors for the back end's signer, derived here with two
// independent libraries that must agree. The C++ tests read the committed
// file and must produce the same texts.
//
// Regenerate with: ZR_REGENERATE_SIGNER_VECTORS=1 npx vitest run session/signerVectors
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { hashTypedData, type Hex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';
import { TypedDataEncoder, Wallet, getBytes } from 'ethers';

const vectorsPath = fileURLToPath(new URL('../../tests/signer/signer-vectors.json', import.meta.url));

// Test keys only: the smallest key, the largest (n - 1) and one fixed
// random key that holds nothing.
const keys: Hex[] = [
  '0x0000000000000000000000000000000000000000000000000000000000000001',
  '0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140',
  '0x5c3d1e8a0b7f4962a1d3e5f70819b2c4d6e8fa0c1e3b5d7f9a2c4e6081a3c5e7',
];

const bytes300 = Array.from({ length: 300 }, (_, i) => (i % 256).toString(16).padStart(2, '0')).join('');
const messages: Hex[] = ['0x', '0x48656c6c6f', `0x${bytes300}`, '0x00ff000100'];

const domain = {
  name: 'Ridivedaza CTF Exchange',
  version: '1',
  chainId: 137,
  verifyingContract: '0x00000000000000000000000000000000000000e1',
} as const;

const types = {
  Order: [
    { name: 'salt', type: 'uint256' },
    { name: 'maker', type: 'address' },
    { name: 'signer', type: 'address' },
    { name: 'taker', type: 'address' },
    { name: 'tokenId', type: 'uint256' },
    { name: 'makerAmount', type: 'uint256' },
    { name: 'takerAmount', type: 'uint256' },
    { name: 'expiration', type: 'uint256' },
    { name: 'nonce', type: 'uint256' },
    { name: 'feeRateBps', type: 'uint256' },
    { name: 'side', type: 'uint8' },
    { name: 'signatureType', type: 'uint8' },
  ],
} as const;

function orders(maker: Hex) {
  const base = {
    salt: 123456789n,
    maker,
    signer: maker,
    taker: '0x0000000000000000000000000000000000000000' as Hex,
    tokenId: 71321045679252212594626385532706912750332728571942532289631379312455583992563n,
    makerAmount: 5500000n,
    takerAmount: 10000000n,
    expiration: 0n,
    nonce: 0n,
    feeRateBps: 0n,
    side: 0,
    signatureType: 0,
  };
  return [
    { name: 'buy', message: base },
    { name: 'sell', message: { ...base, salt: 987654321n, makerAmount: 10000000n, takerAmount: 4500000n, side: 1 } },
  ];
}

interface KeyVectors {
  privateKey: Hex;
  address: string;
  personal: { messageHex: Hex; signature: Hex }[];
  typed: { name: string; digest: Hex; signature: Hex }[];
}

async function derive(privateKey: Hex): Promise<KeyVectors> {
  const account = privateKeyToAccount(privateKey);
  const wallet = new Wallet(privateKey);
  expect(wallet.address).toBe(account.address);

  const personal = [];
  for (const messageHex of messages) {
    const signature = await account.signMessage({ message: { raw: messageHex } });
    expect(await wallet.signMessage(getBytes(messageHex))).toBe(signature);
    personal.push({ messageHex, signature });
  }

  const typed = [];
  for (const { name, message } of orders(account.address)) {
    const request = { domain, types, primaryType: 'Order', message } as const;
    const digest = hashTypedData(request);
    const signature = await account.signTypedData(request);
    const ethersTypes = { Order: types.Order.map((f) => ({ ...f })) };
    expect(TypedDataEncoder.hash(domain, ethersTypes, message)).toBe(digest);
    expect(await wallet.signTypedData(domain, ethersTypes, message)).toBe(signature);
    typed.push({ name, digest, signature });
  }
  return { privateKey, address: account.address.toLowerCase(), personal, typed };
}

describe('signer vectors', () => {
  it('match the committed file', async () => {
    const vectors = { keys: await Promise.all(keys.map(derive)) };
    const text = `${JSON.stringify(vectors, null, 2)}\n`;
    if (process.env.ZR_REGENERATE_SIGNER_VECTORS === '1') writeFileSync(vectorsPath, text);
    expect(readFileSync(vectorsPath, 'utf8')).toBe(text);
  });
});
