import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('./fake-backend')).fakeNative);

import {
  NO_BACKEND,
  clearKeyFromKeychain,
  clearSigner,
  hasBackend,
  isSignerLoaded,
  loadSigner,
  loadSignerFromKeychain,
  previewSignerAddress,
  readKeychainAddress,
  readSignerAddress,
  saveKeyToKeychain,
} from './commands';
import { answer, backend, commandsSent, invoke, resetBackend } from './fake-backend';

const KEY = `0x${'11'.repeat(32)}`;
const CHECKSUMMED = '0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A';
const LOWER = CHECKSUMMED.toLowerCase();

beforeEach(resetBackend);

const addressWrappers = [
  { command: 'signer_load', run: () => loadSigner(KEY), args: { privateKey: KEY }, nullable: false },
  { command: 'signer_load_from_keychain', run: loadSignerFromKeychain, args: {}, nullable: true },
  { command: 'keychain_pk_address', run: readKeychainAddress, args: {}, nullable: true },
  { command: 'signer_address', run: readSignerAddress, args: {}, nullable: false },
  {
    command: 'signer_preview_address',
    run: () => previewSignerAddress(KEY),
    args: { privateKey: KEY },
    nullable: false,
  },
];

describe.each(addressWrappers)('$command', ({ command, run, args, nullable }) => {
  it('hands on the address in lower case, sending the arguments it was given', async () => {
    answer(command, () => CHECKSUMMED);
    await expect(run()).resolves.toBe(LOWER);
    expect(commandsSent(command)).toEqual([args]);
  });

  it.each([['0x1234'], [`${LOWER}00`], [42], [{ address: LOWER }]])('refuses the reply %j', async (reply) => {
    answer(command, () => reply);
    await expect(run()).rejects.toThrow(`${command} returned an invalid address`);
  });

  it(nullable ? 'answers null when no key is stored' : 'refuses a null reply', async () => {
    answer(command, () => null);
    if (nullable) await expect(run()).resolves.toBeNull();
    else await expect(run()).rejects.toThrow(`${command} returned an invalid address`);
  });

  it("rejects with the command's own error string", async () => {
    answer(command, () => {
      throw 'no signer loaded';
    });
    await expect(run()).rejects.toBe('no signer loaded');
  });
});

describe('the other wrappers', () => {
  it('isSignerLoaded is true only for a true reply', async () => {
    answer('signer_is_loaded', () => true);
    await expect(isSignerLoaded()).resolves.toBe(true);
    answer('signer_is_loaded', () => 'true');
    await expect(isSignerLoaded()).resolves.toBe(false);
  });

  it('keychain save and clear answer true and pass errors through', async () => {
    answer('keychain_save_pk', () => null);
    answer('keychain_clear_pk', () => null);
    await expect(saveKeyToKeychain(KEY)).resolves.toBe(true);
    await expect(clearKeyFromKeychain()).resolves.toBe(true);
    expect(commandsSent('keychain_save_pk')).toEqual([{ privateKey: KEY }]);

    answer('keychain_save_pk', () => {
      throw 'the credential store is locked';
    });
    await expect(saveKeyToKeychain(KEY)).rejects.toBe('the credential store is locked');
  });
});

describe('without the back end', () => {
  beforeEach(() => {
    backend.present = false;
  });

  it('the keychain wrappers answer false and send nothing', async () => {
    expect(hasBackend()).toBe(false);
    await expect(saveKeyToKeychain(KEY)).resolves.toBe(false);
    await expect(clearKeyFromKeychain()).resolves.toBe(false);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('the signer wrappers fail at once instead of waiting for an answer', async () => {
    for (const run of [() => loadSigner(KEY), readKeychainAddress, isSignerLoaded, clearSigner]) {
      await expect(run()).rejects.toBe(NO_BACKEND);
    }
    expect(invoke).not.toHaveBeenCalled();
  });
});
