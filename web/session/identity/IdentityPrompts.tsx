// The main window's identity prompts: the nickname dialog the first time a
// signed-in trader has no nickname, and the e-mail dialog the first time the
// identity has a session without an address. The prompt queue lets only one
// onboarding dialog show at a time.

import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { useCore } from '../core/CoreProvider';
import { useMainWindow } from '../../shell/main-window';
import { traderIdentity, useIdentity } from './page-identity';
import { usePromptSlot } from './prompt-queue';
import type { IdentityState, TraderIdentity } from './trader-identity';
import { EMAIL_MAX_LENGTH, NICKNAME_RULES, validateEmail, validateNickname } from './validators';
import './identity.css';

// "Set your handle" in the header asks for the nickname dialog here.
let nicknameAsked = false;
const askListeners = new Set<() => void>();
const setAsked = (asked: boolean) => {
  nicknameAsked = asked;
  askListeners.forEach((listener) => listener());
};
export const openNicknameDialog = (): void => setAsked(true);
const subscribeAsked = (listener: () => void) => {
  askListeners.add(listener);
  return () => void askListeners.delete(listener);
};
const readAsked = () => nicknameAsked;

const NICKNAME_FAILURES: Readonly<Record<string, string>> = Object.freeze({
  nickname_taken: 'That nickname is taken. Pick another.',
  wallet_already_registered: 'This wallet already has a different nickname. Disconnect + reconnect the right wallet.',
  invalid_nickname: 'Invalid nickname. 3–32 chars, lowercase letters / digits / hyphens.',
  reserved_nickname: 'That nickname is reserved.',
  network_error: 'Network error. Check your connection and try again.',
  rate_limit_exceeded: 'Too many attempts. Wait a minute and try again.',
  no_backend: 'This build cannot reach the Zentavrill API.',
});

const EMAIL_FAILURE_CODES = new Set([
  'invalid_email',
  'email_taken',
  'email_in_use',
  'no_session',
  'missing_token',
  'invalid_token',
  'consent_required',
  'bad_code',
  'code_expired',
  'trader_not_found',
  'forbidden',
  'network_error',
  'rate_limited',
  'rate_limit_exceeded',
  'no_backend',
]);

function Dialog({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="zv-identity-backdrop">
      <div className="zv-identity-dialog" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

const FailureLine = ({ text }: { text: string | null }) =>
  text ? (
    <p className="zv-identity-error" role="alert">
      {text}
    </p>
  ) : null;

export function NicknameDialog({
  wallet,
  onClose,
  service = traderIdentity,
}: {
  wallet: string | null;
  onClose: () => void;
  service?: TraderIdentity;
}) {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const check = validateNickname(text);
  const { minLength, maxLength } = NICKNAME_RULES;

  async function reserve() {
    setBusy(true);
    setFailure(null);
    const result = await service.claimNickname(wallet, text);
    setBusy(false);
    if (result.ok) onClose();
    else setFailure(NICKNAME_FAILURES[result.code] ?? (result.message || 'Could not reserve the nickname.'));
  }

  return (
    <Dialog label="Pick your Zentavrill nickname">
      <h2>Pick your Zentavrill nickname</h2>
      <p>
        This is a <b>public nickname</b> — it will be displayed on the Zentavrill leaderboard. You lock it in
        permanently by signing your next trade — no extra wallet popup. You can skip this for now and set it later from
        the header.
      </p>
      <label className="zv-identity-field">
        <span aria-hidden>@</span>
        <input
          data-testid="nickname-input"
          aria-label="Nickname"
          value={text}
          maxLength={maxLength}
          placeholder="roberto"
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => setText(event.target.value.toLowerCase())}
        />
      </label>
      <p className="zv-identity-note">
        {minLength}–{maxLength} characters. Lowercase letters, digits, hyphens only.
      </p>
      <p className="zv-identity-note">Offensive nicknames will be removed and will not qualify for rewards.</p>
      {text !== '' && !check.ok && <p className="zv-identity-warning">{check.message}</p>}
      <FailureLine text={failure} />
      <div className="zv-identity-buttons">
        <button type="button" onClick={onClose}>
          Later
        </button>
        <button
          type="button"
          className="zv-identity-primary"
          disabled={busy || !wallet || !check.ok}
          onClick={() => void reserve()}
        >
          {busy ? 'Reserving…' : 'Reserve nickname'}
        </button>
      </div>
    </Dialog>
  );
}

export function EmailDialog({ onClose, service = traderIdentity }: { onClose: () => void; service?: TraderIdentity }) {
  const { t } = useTranslation();
  const [step, setStep] = useState<'address' | 'code'>('address');
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const check = validateEmail(address);

  function show(result: { code: string; message: string }) {
    if (EMAIL_FAILURE_CODES.has(result.code)) setFailure(t(`identity.emailError.${result.code}`));
    else setFailure(result.message || t('identity.emailError.generic'));
  }

  async function sendCode() {
    setBusy(true);
    setFailure(null);
    const result = await service.requestEmailCode(address);
    setBusy(false);
    if (result.ok) {
      setCode('');
      setStep('code');
    } else show(result);
  }

  async function save() {
    setBusy(true);
    setFailure(null);
    const result = await service.confirmEmailCode(address, code);
    setBusy(false);
    if (result.ok) return onClose();
    show(result);
    if (result.code === 'code_expired') {
      setCode('');
      setStep('address');
    }
  }

  const title = step === 'address' ? t('identity.emailTitle') : t('identity.emailCodeTitle');
  return (
    <Dialog label={title}>
      <h2>{title}</h2>
      {step === 'address' ? (
        <>
          <p>{t('identity.emailBody')}</p>
          <label className="zv-identity-label">
            {t('identity.emailLabel')}
            <input
              data-testid="email-input"
              type="email"
              value={address}
              maxLength={EMAIL_MAX_LENGTH}
              autoComplete="email"
              onChange={(event) => setAddress(event.target.value)}
            />
          </label>
          {address !== '' && !check.ok && (
            <p className="zv-identity-warning">{t(`identity.emailHint.${check.hint}`)}</p>
          )}
        </>
      ) : (
        <>
          <p>{t('identity.emailCodeBody', { email: check.ok ? check.value : address })}</p>
          <label className="zv-identity-label">
            {t('identity.emailCodeLabel')}
            <input
              data-testid="email-code-input"
              inputMode="numeric"
              value={code}
              maxLength={6}
              autoComplete="one-time-code"
              onChange={(event) => setCode(event.target.value.replace(/\D/g, '').slice(0, 6))}
            />
          </label>
        </>
      )}
      <FailureLine text={failure} />
      <div className="zv-identity-buttons">
        <button type="button" onClick={onClose}>
          {t('identity.emailLater')}
        </button>
        {step === 'code' && (
          <button type="button" onClick={() => setStep('address')}>
            {t('identity.emailBack')}
          </button>
        )}
        {step === 'address' ? (
          <button
            type="button"
            className="zv-identity-primary"
            disabled={busy || !check.ok}
            onClick={() => void sendCode()}
          >
            {t('identity.emailSendCode')}
          </button>
        ) : (
          <button
            type="button"
            className="zv-identity-primary"
            disabled={busy || code.length !== 6}
            onClick={() => void save()}
          >
            {busy ? t('identity.emailSaving') : t('identity.emailSave')}
          </button>
        )}
      </div>
    </Dialog>
  );
}

/**
 * A gate fires once per sign-in, the first time its condition holds, and
 * then wants its prompt until the dialog closes.
 */
function useGate(signedIn: boolean, condition: boolean): [boolean, () => void] {
  const fired = useRef(false);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!signedIn) {
      fired.current = false;
      setOpen(false);
      return;
    }
    if (condition && !fired.current) {
      fired.current = true;
      setOpen(true);
    }
  }, [signedIn, condition]);
  return [open, () => setOpen(false)];
}

const walletFor = (core: {
  signerAddress: string | null;
  funderAddress: string | null;
  walletAddress: string | null;
}) => core.signerAddress || core.funderAddress || core.walletAddress || null;

export function IdentityPromptsView({ service = traderIdentity }: { service?: TraderIdentity }) {
  const core = useCore();
  const state: IdentityState = useIdentity(service);
  const signedIn = core.isLoggedIn;
  const asked = useSyncExternalStore(subscribeAsked, readAsked, readAsked);
  const [nicknameGate, closeNicknameGate] = useGate(signedIn, state.kind === 'no-nickname');
  const [emailGate, closeEmailGate] = useGate(signedIn, service.emailGateShouldOpen(state));

  useEffect(() => {
    if (!signedIn) setAsked(false);
  }, [signedIn]);

  const nicknameWanted = signedIn && (nicknameGate || asked);
  const showNickname = usePromptSlot('nickname', nicknameWanted);
  const showEmail = usePromptSlot('email', signedIn && emailGate);

  if (showNickname) {
    return (
      <NicknameDialog
        wallet={walletFor(core)}
        service={service}
        onClose={() => {
          closeNicknameGate();
          setAsked(false);
        }}
      />
    );
  }
  if (showEmail) return <EmailDialog service={service} onClose={closeEmailGate} />;
  return null;
}

/** Mounted in every window by the root; only the main window asks. */
export function IdentityPrompts() {
  const { isMainWindow } = useMainWindow();
  return isMainWindow ? <IdentityPromptsView /> : null;
}
