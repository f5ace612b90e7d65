import { describe, expect, it } from 'vitest';

import {
  classifyOwnKeyFailure,
  classifyRelayerError,
  isNotAMergeRefusal,
  ownKeyFallbackAllowed,
  relayerRefusalText,
  type RelayerRefusal,
} from './refusals';

/** An error as the relay client throws it for an answer. */
const answered = (status: number | undefined, data?: unknown, statusText = '') =>
  new Error(JSON.stringify({ error: 'request error', status, statusText, data }));
const connection = () => new Error(JSON.stringify({ error: 'connection error' }));
const preflight = (reason: string | null) =>
  Object.assign(new Error(`submitMerge: the merge would revert on-chain (${reason}), so it was not submitted`), {
    name: 'MergePreflightRevert',
    code: 'preflight_revert',
    reason,
    from: '0x00000000000000000000000000000000000000aa',
    to: '0x00000000000000000000000000000000000000c7',
    rpcUrl: 'https://rpc.test',
  });

describe('classifyRelayerError', () => {
  const cases: { name: string; error: unknown; refusal: Partial<RelayerRefusal> | null }[] = [
    {
      name: '429 without a retry is the budget for 60 s',
      error: answered(429, { code: 'relayer_budget_exhausted', scope: 'wallet' }),
      refusal: {
        kind: 'budget',
        status: 429,
        code: 'relayer_budget_exhausted',
        scope: 'wallet',
        retryAfterSeconds: 60,
      },
    },
    {
      name: 'a budget code on another status keeps the status and its retry',
      error: answered(400, { code: 'relayer_budget_exhausted', retryAfterSeconds: '42' }),
      refusal: { kind: 'budget', status: 400, retryAfterSeconds: 42, scope: null },
    },
    {
      name: '503 relayer_paused is disabled, not unavailable',
      error: answered(503, { code: 'relayer_paused' }),
      refusal: { kind: 'disabled', status: 503, code: 'relayer_paused' },
    },
    {
      name: '502 without a code is the upstream',
      error: answered(502, '', 'Bad Gateway'),
      refusal: { kind: 'unavailable', status: 502, code: 'upstream', retryAfterSeconds: 60, message: 'Bad Gateway' },
    },
    {
      name: '451 is geo with its own code',
      error: answered(451, { code: 'geo_restricted', error: 'not here' }),
      refusal: { kind: 'geo', status: 451, code: 'geo_restricted', bodyCode: 'geo_restricted', message: 'not here' },
    },
    {
      name: 'a geo code with no status',
      error: answered(undefined, { code: 'geo_restricted' }),
      refusal: { kind: 'geo', status: 451, bodyCode: 'geo_restricted' },
    },
    {
      name: '409 is no complete set',
      error: answered(409, {}),
      refusal: { kind: 'no-complete-set', code: 'relayer_no_complete_set' },
    },
    {
      name: '403 is rejected; the message is the first non-empty field',
      error: answered(403, { error: ' ', detail: { message: 'key revoked' } }),
      refusal: { kind: 'rejected', status: 403, code: 'rejected', message: 'key revoked' },
    },
    { name: '500 is an error', error: answered(500, { msg: 'boom' }), refusal: { kind: 'error', code: 'error' } },
    {
      name: 'the connection error',
      error: connection(),
      refusal: { kind: 'unavailable', status: 0, code: 'connection', retryAfterSeconds: 60, message: null },
    },
    {
      name: 'a preflight revert',
      error: preflight('SafeMath: subtraction overflow'),
      refusal: {
        kind: 'rejected',
        status: null,
        code: 'preflight_revert',
        message: 'SafeMath: subtraction overflow',
        from: '0x00000000000000000000000000000000000000aa',
        to: '0x00000000000000000000000000000000000000c7',
        rpcUrl: 'https://rpc.test',
      },
    },
    { name: 'JSON without a status or known code', error: answered(undefined, {}), refusal: null },
    { name: 'a message that is no JSON', error: new Error('boom'), refusal: null },
    {
      name: 'a JSON text thrown as is',
      error: '{"status":404,"data":{"code":"nope"}}',
      refusal: { kind: 'rejected', code: 'nope' },
    },
    { name: 'nothing', error: undefined, refusal: null },
  ];
  it.each(cases)('$name', ({ error, refusal }) => {
    const out = classifyRelayerError(error);
    if (refusal === null) expect(out).toBeNull();
    else expect(out).toMatchObject(refusal);
  });

  it('cuts a message to 240 characters', () => {
    const out = classifyRelayerError(answered(400, { error: `  ${'x'.repeat(300)}` }));
    expect(out?.message).toBe('x'.repeat(240));
  });
});

describe('relayerRefusalText', () => {
  const refusal = (r: Partial<RelayerRefusal>): RelayerRefusal => ({
    kind: 'error',
    status: 500,
    code: 'error',
    bodyCode: null,
    scope: null,
    retryAfterSeconds: null,
    message: null,
    ...r,
  });
  it.each([
    [
      { kind: 'budget', scope: 'wallet-daily', retryAfterSeconds: 42 },
      'You have used the merge allowance for now — try again in 42s.',
    ],
    [
      { kind: 'budget', scope: 'global', retryAfterSeconds: 60 },
      'Everyone has used the merge allowance for now — try again in 60s.',
    ],
    [
      { kind: 'disabled', code: 'relayer_paused' },
      'Merging is paused on the gateway right now. Your position is unchanged.',
    ],
    [
      { kind: 'disabled', code: 'relayer_disabled' },
      'Merging is not enabled on the gateway. Your position is unchanged.',
    ],
    [
      { kind: 'geo' },
      "Zentavrill's shared relayer is not available in your region. Add your own relayer key in Settings → Relayer. Your position is unchanged.",
    ],
    [
      { kind: 'unavailable', code: 'connection' },
      'Could not reach the gateway. Your position is unchanged — try again shortly.',
    ],
    [
      { kind: 'unavailable', code: 'upstream' },
      'The gateway could not reach the relayer. Your position is unchanged — try again shortly.',
    ],
    [
      { kind: 'rejected', code: 'preflight_revert', message: null },
      'The merge would revert on-chain (no reason given), so it was not sent. Your position is unchanged.',
    ],
    [
      { kind: 'rejected', status: 400, code: 'bad_signature', message: 'the signature is not the owner’s' },
      'The relayer rejected the merge (400 bad_signature): the signature is not the owner’s. Your position is unchanged.',
    ],
    [
      { kind: 'rejected', status: 404, code: 'nope', message: 'nope' },
      'The relayer rejected the merge (404 nope). Your position is unchanged.',
    ],
    [
      { kind: 'no-complete-set', status: 409, code: 'relayer_no_complete_set' },
      'The relayer answered 409 (relayer_no_complete_set). Your position is unchanged.',
    ],
  ] as const)('%o', (r, text) => {
    expect(relayerRefusalText(refusal(r))).toBe(text);
  });
  it('is empty for no refusal', () => expect(relayerRefusalText(null)).toBe(''));
});

describe('own-key failures and the shared fallback', () => {
  const after = (e: Error) => Object.assign(e, { afterSignature: true });
  it.each([
    ['401 with error "invalid key"', answered(401, { error: 'invalid key' }), 'key-refused', true],
    ['403 with an empty body', answered(403, ''), 'edge-refused', true],
    ['429', answered(429, {}), 'rate-limited', true],
    ['a connection error before the signature', connection(), 'unreachable', true],
    ['a connection error after the signature', after(connection()), 'unreachable', false],
    ['a server error after the signature', after(answered(502, {})), 'server-error', false],
    ['a refused key after the signature', after(answered(401, { error: 'invalid key' })), 'key-refused', true],
    ['a 400', answered(400, { code: 'bad_signature' }), null, false],
    ['a preflight revert', preflight('x'), null, false],
  ] as const)('%s', (_name, error, failure, fallback) => {
    expect(classifyOwnKeyFailure(error)).toBe(failure);
    expect(ownKeyFallbackAllowed(error)).toBe(fallback);
  });
});

describe('isNotAMergeRefusal', () => {
  it.each([
    [answered(400, { code: 'relayer_not_a_merge', reason: 'not-a-merge' }), true],
    [answered(400, { code: 'relayer_not_a_merge', reason: 'not-a-merge-contract' }), true],
    [answered(400, { code: 'relayer_not_a_merge', reason: 'other' }), false],
    [answered(403, { code: 'relayer_not_a_merge', reason: 'not-a-merge' }), false],
    [new Error('not json'), false],
  ])('%#', (error, expected) => expect(isNotAMergeRefusal(error)).toBe(expected));
});
