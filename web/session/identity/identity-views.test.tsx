// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { toast } from 'react-toastify';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../locales/i18n';
import { UserSettingsContext, type UserSettingsValue } from '../../settings/UserSettingsProvider';
import { CoreContext, type CoreValue } from '../core/CoreProvider';
import { ApiError, type AffiliateRequestOptions } from '../maker/api-client';
import { IdentityChip } from './IdentityChip';
import { IdentityPromptsView } from './IdentityPrompts';
import { createTraderIdentity, type IdentityDeps } from './trader-identity';

const SIGNER = '0xabcdef0000000000000000000000000000000001';
const PROXY = '0xabcdef0000000000000000000000000000000009';

type Route = (body: Record<string, unknown>) => unknown;
const fail = (status: number, code: string) => () => {
  throw new ApiError({ status, code, message: `server says ${code}` });
};
const session = { accessToken: 'acc', nickname: 'bob-1', public_id: 'zv-123', nickname_confirmed: false, email: null };

function service(routes: Record<string, Route>) {
  const sent: { path: string; body: unknown }[] = [];
  const deps: IdentityDeps = {
    request: (async (path: string, options: AffiliateRequestOptions = {}) => {
      sent.push({ path: path.split('?')[0] ?? path, body: options.body });
      const route = routes[`${options.method ?? 'GET'} ${path.split('?')[0]}`];
      if (!route) throw new ApiError({ status: 404, code: 'not_found' });
      return route((options.body ?? {}) as Record<string, unknown>);
    }) as IdentityDeps['request'],
    storeSessionToken: async () => true,
    clearSessionToken: async () => {},
    clearAffiliateSession: async () => {},
    isSignerLoaded: async () => false,
    signMessage: async () => '0x',
    builderCode: () => '0x01',
  };
  return { identity: createTraderIdentity(deps), sent };
}

let settingsSeen: Record<string, unknown> = {};
function Providers({ children }: { children: ReactNode }) {
  const [global, setGlobal] = useState<Record<string, unknown>>({ hideIdentity: false });
  settingsSeen = global;
  const settings = {
    settings: { global },
    storedSettings: { global },
    updateSettings: (path: string, value: unknown) =>
      setGlobal((g) => ({ ...g, [path.replace('global.', '')]: value })),
    updateMultipleSettings: () => {},
  } as unknown as UserSettingsValue;
  const core = {
    isLoggedIn: true,
    signerAddress: SIGNER,
    funderAddress: PROXY,
    walletAddress: PROXY,
  } as unknown as CoreValue;
  return (
    <CoreContext.Provider value={core}>
      <UserSettingsContext.Provider value={settings}>{children}</UserSettingsContext.Provider>
    </CoreContext.Provider>
  );
}

beforeAll(async () => {
  await initInterfaceTexts().changeLanguage('en');
  Object.defineProperty(window, 'innerWidth', { value: 1000, configurable: true });
});
afterEach(cleanup);

const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const click = async (name: string | RegExp) => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
};

describe('identity prompts', () => {
  it('no nickname: the nickname dialog claims for the signer, then the e-mail dialog follows', async () => {
    const { identity, sent } = service({
      'GET /wallets/lookup': () => ({ has_nickname: false }),
      'POST /auth/trader/register': () => session,
      'POST /auth/trader/email/challenge': () => ({}),
      'POST /auth/trader/email/verify': fail(400, 'code_expired'),
    });
    render(
      <Providers>
        <IdentityPromptsView service={identity} />
      </Providers>,
    );
    await act(() => identity.hydrate(SIGNER));
    expect(screen.getByRole('dialog', { name: 'Pick your Zentavrill nickname' })).toBeTruthy();
    type('nickname-input', 'ab');
    expect(screen.getByText('At least 3 characters.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Reserve nickname' }) as HTMLButtonElement).disabled).toBe(true);
    type('nickname-input', ' Bob-1 ');
    await click('Reserve nickname');
    expect(sent.at(-1)).toEqual({ path: '/auth/trader/register', body: { wallet: SIGNER, nickname: 'bob-1' } });
    await act(async () => {});

    expect(screen.queryByRole('dialog', { name: 'Pick your Zentavrill nickname' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Add your email' })).toBeTruthy();
    type('email-input', 'a@b');
    expect(screen.getByText('Check the part after the @.')).toBeTruthy();
    type('email-input', 'trader@example.test');
    await click('Send code');
    type('email-code-input', '12a3-456');
    expect((screen.getByTestId('email-code-input') as HTMLInputElement).value).toBe('123456');
    await click('Save');
    // An expired code empties the code and goes back to the address.
    expect(screen.getByText('That code has expired. Ask for a new one.')).toBeTruthy();
    expect(screen.getByTestId('email-input')).toBeTruthy();
    await click('Send code');
    expect((screen.getByTestId('email-code-input') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['nickname_taken', 409, 'That nickname is taken. Pick another.'],
    ['rate_limit_exceeded', 429, 'Too many attempts. Wait a minute and try again.'],
    ['no_backend', 0, 'This build cannot reach the Zentavrill API.'],
    ['something_new', 400, 'server says something_new'],
  ])('a failed claim with %s shows its text', async (code, status, text) => {
    const { identity } = service({
      'GET /wallets/lookup': () => ({ has_nickname: false }),
      'POST /auth/trader/register': fail(status, code),
    });
    render(
      <Providers>
        <IdentityPromptsView service={identity} />
      </Providers>,
    );
    await act(() => identity.hydrate(SIGNER));
    type('nickname-input', 'taken-name');
    await click('Reserve nickname');
    expect(screen.getByRole('alert').textContent).toBe(text);
  });
});

describe('identity chip', () => {
  it('hides and shows the name, blurs the id until asked, and copies it', async () => {
    const { identity } = service({
      'GET /wallets/lookup': () => ({ has_nickname: true, nickname: 'bob-1', public_id: 'zv-123', has_email: true }),
      'GET /affiliates/me': () => ({ ...session, nickname_confirmed: true }),
    });
    const copy = vi.fn(async () => {});
    const success = vi.spyOn(toast, 'success');
    render(
      <Providers>
        <IdentityChip service={identity} copy={copy} />
      </Providers>,
    );
    expect(screen.getByTestId('identity-chip').textContent).toBe('Connecting…');
    await act(() => identity.hydrate(SIGNER));
    const name = screen.getByTestId('identity-name');
    expect(name.textContent).toBe('bob-1');
    expect(name.title).toBe('Click to hide your name');
    await act(async () => fireEvent.click(name));
    expect(settingsSeen.hideIdentity).toBe(true);
    expect(screen.getByTestId('identity-name').textContent).toBe('•••••••');
    expect(screen.getByTestId('identity-name').title).toBe('Name hidden. Click to show it.');
    expect(screen.queryByTestId('identity-public-id')).toBeNull();
    await act(async () => fireEvent.click(screen.getByTestId('identity-name')));
    expect(screen.getByTestId('identity-public-id').className).toContain('blurred');
    await click('Show ID');
    expect(screen.getByTestId('identity-public-id').className).not.toContain('blurred');
    expect(screen.getByRole('button', { name: 'Hide ID' })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByTestId('identity-public-id')));
    expect(copy).toHaveBeenCalledWith('zv-123');
    expect(success).toHaveBeenCalledWith('Copied to clipboard', { autoClose: 1500 });
  });

  it('without a nickname offers the handle; a read-only identity is dashed', async () => {
    const { identity } = service({ 'GET /wallets/lookup': () => ({ has_nickname: false }) });
    render(
      <Providers>
        <IdentityChip service={identity} />
      </Providers>,
    );
    await act(() => identity.hydrate(SIGNER));
    expect(screen.getByTestId('identity-set-handle').textContent).toBe('Set your handle');
    cleanup();
    const readonly = service({
      'GET /wallets/lookup': () => ({ has_nickname: true, nickname: 'dave', public_id: 'zv-9' }),
      'GET /affiliates/me': fail(401, 'invalid_token'),
    });
    render(
      <Providers>
        <IdentityChip service={readonly.identity} />
      </Providers>,
    );
    await act(() => readonly.identity.hydrate(SIGNER));
    expect(screen.getByTestId('identity-chip').className).toContain('readonly');
  });
});
