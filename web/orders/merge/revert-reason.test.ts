import { describe, expect, it } from 'vitest';
import { encodeAbiParameters, encodeErrorResult, parseAbi, toHex, type Hex } from 'viem';

import { decodeRevertData, revertReasonOf, sanitizeReason } from './revert-reason';

const errorString = (text: string): Hex =>
  encodeErrorResult({ abi: parseAbi(['error Error(string)']), errorName: 'Error', args: [text] });
const panic = (code: bigint): Hex =>
  encodeErrorResult({ abi: parseAbi(['error Panic(uint256)']), errorName: 'Panic', args: [code] });
// Error(string) with hand-set offset and length words over the given text bytes.
const rawErrorString = (offset: bigint, length: bigint, bytes: Hex): Hex =>
  `0x08c379a0${encodeAbiParameters([{ type: 'uint256' }, { type: 'uint256' }], [offset, length]).slice(2)}${bytes.slice(2)}`;

describe('sanitizeReason', () => {
  it.each([
    ['a line feed and a tab become single blanks', 'first\nline\t\tsecond', 'first line second'],
    ['a run of control characters is one blank, ends trimmed', '  a\u0000\u0001\u007fb  ', 'a b'],
    ['not text', 42, ''],
  ])('%s', (_, input, want) => {
    expect(sanitizeReason(input)).toBe(want);
  });

  it('keeps at most 240 characters', () => {
    expect(sanitizeReason('x'.repeat(300))).toHaveLength(240);
  });
});

describe('decodeRevertData', () => {
  it.each([
    ['Error(string) with a line feed and a tab', errorString('not\nenough\tsets'), 'not enough sets'],
    ['Panic 0x11 with its text', panic(0x11n), 'Panic(0x11): arithmetic overflow or underflow'],
    ['Panic 0x01 written as the compiler writes it', panic(0x01n), 'Panic(0x01): assertion failed'],
    ['Panic 0x99, which has no text', panic(0x99n), 'Panic(0x99)'],
    ['another selector, in lower case', '0xDEADBEEF00', 'custom error 0xdeadbeef'],
    ['invalid UTF-8 replaced', rawErrorString(32n, 2n, `0xff41${'00'.repeat(30)}`), '\uFFFDA'],
    ['a zero length', rawErrorString(32n, 0n, '0x'), null],
    ['an offset past the end', rawErrorString(4096n, 3n, toHex('abc')), null],
    ['a length past the end', rawErrorString(32n, 64n, toHex('abc')), null],
    ['an empty text after sanitising', errorString('\n\t'), null],
    ['a Panic without its code word', '0x4e487b71', null],
    ['shorter than a selector', '0x08c3', null],
    ['half a byte', `${errorString('x')}0`, null],
    ['not hex', '0x08c379a0zz', null],
    ['not text', null, null],
  ])('%s', (_, data, want) => {
    expect(decodeRevertData(data)).toBe(want);
  });
});

describe('revertReasonOf', () => {
  it.each([
    ['data on the error', { message: 'execution reverted', data: errorString('no sets') }, 'no sets', true],
    ['data one level down', { message: 'x', data: { data: panic(0x12n) } }, 'Panic(0x12): division by zero', true],
    ['"execution reverted: x" without data', { message: 'execution reverted: x' }, 'x', false],
    ['any case, no colon', { message: 'Execution Reverted   out of gas' }, 'out of gas', false],
    ['the bare message stays as it is', { message: 'execution reverted' }, 'execution reverted', false],
    [
      'undecodable data falls back on the message',
      { message: 'reverted: \nbad', data: '0x08c379a0' },
      'reverted: bad',
      true,
    ],
    ['nothing at all', {}, 'execution reverted', false],
    ['not an object', 'boom', 'execution reverted', false],
  ])('%s', (_, error, reason, hasData) => {
    const got = revertReasonOf(error);
    expect(got.reason).toBe(reason);
    expect(got.data !== null).toBe(hasData);
  });
});
