import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);

import { invoke } from '../shell/test-support/fake-native';
import { emitPageStreamText, emitSyntheticStream, onPageStreamText } from './stream-data-emitter';

afterEach(() => invoke.mockReset());

describe('emitSyntheticStream', () => {
  it.each([
    ['a payload gains its CR LF', { payload: '{"a":1}' }, '{"a":1}\r\n'],
    ['a payload that ends in CR LF is kept', { payload: '{"a":1}\r\n' }, '{"a":1}\r\n'],
    [
      'messages become JSON lines, falsy ones dropped',
      { messages: [{ a: 1 }, null, { b: 2 }] },
      '{"a":1}\r\n{"b":2}\r\n',
    ],
    ['a blank payload falls back to the messages', { payload: '  ', messages: [{ a: 1 }] }, '{"a":1}\r\n'],
  ])('%s', async (_name, input, text) => {
    invoke.mockResolvedValueOnce('ok');
    expect(await emitSyntheticStream(input)).toEqual({ emitted: true });
    expect(invoke).toHaveBeenCalledWith('emit_ridivedaza_stream_data', { payload: text });
  });

  it('sends nothing without text and answers a failure instead of rejecting', async () => {
    expect(await emitSyntheticStream({ messages: [null, 0] })).toEqual({ emitted: false });
    expect(await emitSyntheticStream()).toEqual({ emitted: false });
    expect(invoke).not.toHaveBeenCalled();
    invoke.mockRejectedValueOnce('closed');
    expect(await emitSyntheticStream({ payload: 'x' })).toEqual({ emitted: false, error: 'closed' });
  });
});

describe('page stream text', () => {
  it('reaches every listener in order past a throwing one, and stops after unsubscribe', () => {
    const heard: string[] = [];
    const offs = [
      onPageStreamText((text: string) => heard.push(`a:${text}`)),
      onPageStreamText(() => {
        throw new Error('bad listener');
      }),
      onPageStreamText((text: string) => heard.push(`b:${text}`)),
      onPageStreamText('not a function'),
    ];
    emitPageStreamText('line\r\n');
    emitPageStreamText('');
    offs.forEach((off) => off());
    emitPageStreamText('late\r\n');
    expect(heard).toEqual(['a:line\r\n', 'b:line\r\n']);
  });
});
