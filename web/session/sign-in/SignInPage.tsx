// The main window's page while nobody is signed in: the trader brings the
// private key of an exchange account, the page finds the wallet the key
// controls and what it holds, and signs in through the session. The key
// lives only in this page's state until it is handed to the back end; the
// field is emptied after every attempt.

import './sign-in.css';

import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';

import { chooseLanguage, pickerLanguage } from '../../locales/language';
import { LANGUAGES, isLanguageCode } from '../../locales/i18n';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { useAppProperties } from '../../shell/appProperties';
import { useOnlineStatus } from '../../shell/updater/useOnlineStatus';
import { Logo } from '../../shell/logo';
import { useCore } from '../core/CoreProvider';
import { EXCHANGE } from '../frontdoor/endpoints';
import { isValidPrivateKey, normalizePastedKey } from '../signer/keys';
import type { Discovery } from './discover';
import { pageSignInServices, type SignInServices } from './page-services';
import { totalOf, type Inspection } from './polygon';
import {
  accountToUse,
  chooseSignatureType,
  FUNDER_DRAFT_KEY,
  holdingsText,
  keyNotForWallet,
  knownFunderOf,
  pageMayReadClipboard,
  parseAccountField,
  readAccountType,
  rememberFunder,
  returnTarget,
  shortAddress,
  submitText,
  ACCOUNT_TYPE_KEY,
  WALLET_KIND_KEY,
  type AccountType,
  type ConnectionCheck,
  type WalletBrand,
} from './rules';
import { KIND_LABELS, keyWalletsOf, kindAmongKeyWallets, type KeyWallets, type WalletKind } from './wallets';

export const DETECT_DELAY_MS = 350;
export const LOOKUP_DELAY_MS = 500;
export const INSPECT_DELAY_MS = 350;
const DETECTION_FAILED_TEXT = 'Detection failed';

type Detection =
  | { status: 'idle' }
  | { status: 'detecting' }
  | {
      status: 'detected';
      eoa: string;
      keyWallets: KeyWallets;
      best: Discovery['best'];
      chosen: { address: string; kind: WalletKind } | null;
      restoredFromCache: boolean;
    }
  | { status: 'error'; error: string };

type Lookup =
  | { status: 'idle' }
  | { status: 'looking'; username: string }
  | { status: 'found'; username: string; address: string }
  | { status: 'notFound'; username: string }
  | { status: 'error'; username: string };

type InspectionState =
  | { status: 'idle' }
  | { status: 'inspecting'; address: string }
  | { status: 'inspected'; address: string; result: Inspection }
  | { status: 'error'; address: string; error: string };

const errorTextOf = (e: unknown): string =>
  typeof e === 'string' ? e : e instanceof Error && e.message ? e.message : '';

const isMac = (): boolean => typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform ?? '');

export function SignInPage({ services = pageSignInServices }: { services?: SignInServices }) {
  const { t, i18n } = useTranslation();
  const core = useCore();
  const navigate = useNavigate();
  const location = useLocation();
  const { settings, updateSettings } = useUserSettings();
  const { currentVersion } = useAppProperties();
  const { isOnline: online } = useOnlineStatus();
  const storage = services.storage;

  const [privateKey, setPrivateKey] = useState('');
  const [showKey, setShowKey] = useState(false);
  const [remember, setRemember] = useState(false);
  const [accountText, setAccountText] = useState('');
  const [formType, setFormType] = useState('2');
  const [accountShown, setAccountShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [fieldNotice, setFieldNotice] = useState<string | null>(null);
  const [detection, setDetection] = useState<Detection>({ status: 'idle' });
  const [lookup, setLookup] = useState<Lookup>({ status: 'idle' });
  const [inspection, setInspection] = useState<InspectionState>({ status: 'idle' });
  const [savedAddress, setSavedAddress] = useState<string | null>(null);
  const [view, setView] = useState<'form' | 'saved'>('form');
  const [connection, setConnection] = useState<ConnectionCheck | 'testing' | null>(null);
  const [{ accountType, walletKind }, setTypeChoice] = useState(() => readAccountType(storage));
  const [guideOpen, setGuideOpen] = useState(false);

  const keyField = useRef<HTMLInputElement>(null);
  const accountEdited = useRef(false);
  const lastKey = useRef<string | null>(null);
  const detectSeq = useRef(0);
  const inspectSeq = useRef(0);
  const lookupSeq = useRef(0);

  // A window already signed in has nothing to do here.
  useEffect(() => {
    if (core.isLoggedIn) navigate(returnTarget(location.search), { replace: true });
  }, [core.isLoggedIn, location.search, navigate]);

  useEffect(() => {
    try {
      storage.removeItem(FUNDER_DRAFT_KEY);
    } catch {
      // nothing stored to remove
    }
    if (!services.hasBackend()) return;
    let live = true;
    services.readKeychainAddress().then(
      (address) => {
        if (!live || !address) return;
        setSavedAddress(address);
        setView('saved');
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [services, storage]);

  // --- key detection -----------------------------------------------------------
  const key = privateKey.trim();
  const keyValid = isValidPrivateKey(key);
  useEffect(() => {
    const seq = ++detectSeq.current;
    if (!keyValid) {
      setDetection({ status: 'idle' });
      return;
    }
    const timer = setTimeout(() => {
      if (lastKey.current !== null && lastKey.current !== key && !accountEdited.current) {
        setAccountText('');
        setFormType('2');
      }
      lastKey.current = key;
      setDetection({ status: 'detecting' });
      void (async () => {
        try {
          const eoa = (await services.previewSignerAddress(key)).toLowerCase();
          const remembered = knownFunderOf(eoa, storage);
          const found = await services.discover(eoa);
          if (seq !== detectSeq.current) return;
          const picked = accountToUse(remembered, found.best);
          const chosen = picked ? { address: picked.address, kind: picked.kind } : null;
          const restoredFromCache = picked?.restoredFromCache ?? false;
          if (chosen && !accountEdited.current) {
            setAccountText(chosen.address);
            setFormType(String(chosen.kind));
          }
          if (!chosen) setAccountShown(true);
          setDetection({
            status: 'detected',
            eoa,
            keyWallets: found.keyWallets,
            best: found.best,
            chosen,
            restoredFromCache,
          });
        } catch (e) {
          if (seq !== detectSeq.current) return;
          setAccountShown(true);
          setDetection({ status: 'error', error: errorTextOf(e) || DETECTION_FAILED_TEXT });
        }
      })();
    }, DETECT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [key, keyValid, services, storage]);

  // --- the account field ---------------------------------------------------------
  const parsed = useMemo(() => parseAccountField(accountText), [accountText]);
  useEffect(() => {
    if (parsed.kind !== 'key') return;
    setAccountText('');
    setFieldNotice(t('signIn.keyInAccountField'));
  }, [parsed, t]);

  const username = parsed.kind === 'username' ? parsed.username : null;
  useEffect(() => {
    const seq = ++lookupSeq.current;
    if (!username) {
      setLookup({ status: 'idle' });
      return;
    }
    const timer = setTimeout(() => {
      setLookup({ status: 'looking', username });
      services.lookupProfile(username).then(
        (address) => {
          if (seq !== lookupSeq.current) return;
          setLookup(address ? { status: 'found', username, address } : { status: 'notFound', username });
        },
        () => {
          if (seq === lookupSeq.current) setLookup({ status: 'error', username });
        },
      );
    }, LOOKUP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [username, services]);

  const resolved =
    parsed.kind === 'address'
      ? parsed.address
      : lookup.status === 'found' && lookup.username === username
        ? lookup.address
        : null;

  useEffect(() => {
    const seq = ++inspectSeq.current;
    if (!resolved) {
      setInspection({ status: 'idle' });
      return;
    }
    const timer = setTimeout(() => {
      setInspection({ status: 'inspecting', address: resolved });
      services.inspect(resolved, t('signIn.unrecognisedWallet')).then(
        (result) => {
          if (seq !== inspectSeq.current) return;
          setInspection({ status: 'inspected', address: resolved, result });
          if (result.sigType !== null) setFormType(String(result.sigType));
        },
        (e: unknown) => {
          if (seq === inspectSeq.current)
            setInspection({ status: 'error', address: resolved, error: errorTextOf(e) || DETECTION_FAILED_TEXT });
        },
      );
    }, INSPECT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [resolved, services, t]);

  const detected = detection.status === 'detected' ? detection : null;
  const inspected = inspection.status === 'inspected' && inspection.address === resolved ? inspection.result : null;
  const signatureType = chooseSignatureType({
    resolved,
    keyWallets: detected?.keyWallets ?? null,
    signer: detected?.eoa ?? null,
    inspection: inspected,
    formType,
  });
  const warning = keyNotForWallet(resolved, detected?.keyWallets ?? null, detected?.eoa ?? null, inspected);
  const checking =
    detection.status === 'detecting' ||
    lookup.status === 'looking' ||
    // An address waiting out its 350 ms counts as being checked, so the button does not flicker.
    (resolved !== null &&
      !((inspection.status === 'inspected' || inspection.status === 'error') && inspection.address === resolved)) ||
    (username !== null && lookup.status === 'idle');
  const holdsSomething =
    (inspected !== null && totalOf(inspected) > 0) ||
    (detected?.best != null && detected.best.address === resolved && totalOf(detected.best.holdings) > 0);
  const buttonText = submitText({ busy, checking, keyValid, resolved, holdsSomething });

  const onAccountChange = (text: string) => {
    accountEdited.current = true;
    setFieldNotice(null);
    setAccountText(text);
  };

  const replaceKey = (text: string) => {
    setError(null);
    setNotice(null);
    setPrivateKey(text);
  };

  // --- paste -----------------------------------------------------------------------
  const paste = async () => {
    setNotice(null);
    let text: string | null = null;
    let cleared = false;
    const readHere = async (): Promise<boolean> => {
      try {
        text = await services.readClipboard();
        return true;
      } catch {
        keyField.current?.focus();
        setNotice(t('signIn.pasteHint', { shortcut: isMac() ? 'Cmd+V' : 'Ctrl+V' }));
        return false;
      }
    };
    if (!services.hasBackend()) {
      if (!(await readHere())) return;
    } else {
      try {
        const answer = await services.clipboardReadForPaste();
        text = answer.text;
        cleared = answer.cleared;
      } catch (e) {
        if (!pageMayReadClipboard(e)) {
          setNotice(errorTextOf(e) || t('signIn.pasteEmpty'));
          return;
        }
        if (!(await readHere())) return;
      }
    }
    if (!cleared) services.writeClipboard('').catch(() => {});
    const got = (text as string | null)?.trim() ?? '';
    if (got === '') {
      setNotice(t('signIn.pasteEmpty'));
      return;
    }
    replaceKey(normalizePastedKey(got));
  };

  // --- sign in --------------------------------------------------------------------
  const signInEnabled = online && !busy && keyValid && resolved !== null && !checking;
  const beforeSignIn = async () => {
    await services.decideConnectionMode().catch(() => {});
    updateSettings('football.chartEnabled', false);
    services.clearAuthClientCache();
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!signInEnabled || !resolved) return;
    const typedKey = key;
    setBusy(true);
    setError(null);
    try {
      await beforeSignIn();
      await services.withProxyFallback(
        (showErrorToast) =>
          core.loginUser({ privateKey: typedKey, signatureType, funderAddress: resolved, showErrorToast }),
        true,
      );
      await (remember ? services.saveKeyToKeychain(typedKey) : services.clearKeyFromKeychain()).catch(() => false);
      const signer = detected?.eoa ?? (await services.previewSignerAddress(typedKey).catch(() => null));
      if (signer) rememberFunder(signer, resolved, signatureType, storage, services.now());
      navigate(returnTarget(location.search), { replace: true });
    } catch (e) {
      setError(services.friendlyError(e));
    } finally {
      setPrivateKey('');
      setBusy(false);
    }
  };

  const continueSaved = async () => {
    if (!savedAddress || busy) return;
    const known = knownFunderOf(savedAddress, storage);
    if (!known) {
      setNotice(t('signIn.rememberedNeedsAddress'));
      setView('form');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await beforeSignIn();
      const loaded = (await services.loadSignerFromKeychain()) ?? savedAddress;
      const kind = kindAmongKeyWallets(known.address, keyWalletsOf(loaded, undefined)) ?? known.signatureType;
      await services.withProxyFallback(
        () => core.activateLoadedSigner({ signatureType: kind, funderAddress: known.address, showErrorToast: false }),
        false,
      );
      if (kind !== known.signatureType) rememberFunder(loaded, known.address, kind, storage, services.now());
      navigate(returnTarget(location.search), { replace: true });
    } catch (e) {
      setError(services.friendlyError(e));
    } finally {
      setBusy(false);
    }
  };

  const forgetDevice = async () => {
    await services.clearKeyFromKeychain().catch(() => false);
    await services.clearSigner().catch(() => {});
    setSavedAddress(null);
    setView('form');
  };

  const testConnection = async () => {
    setConnection('testing');
    setConnection(await services.testConnection());
  };

  const setAccountType = (type: AccountType, brand: WalletBrand = walletKind) => {
    try {
      storage.setItem(ACCOUNT_TYPE_KEY, type);
      storage.setItem(WALLET_KIND_KEY, brand);
    } catch {
      // the choice holds for this page only
    }
    setTypeChoice({ accountType: type, walletKind: brand });
  };

  const language = pickerLanguage(settings, i18n);
  const countryName = useCallback(
    (code: string | null): string => {
      if (!code) return '?';
      try {
        return new Intl.DisplayNames([language], { type: 'region' }).of(code) ?? code;
      } catch {
        return code;
      }
    },
    [language],
  );

  const guideSteps = accountType === 'email' ? 'email' : walletKind;
  const found = detected?.chosen ?? null;
  const foundHoldings = found && detected?.best?.address === found.address ? detected.best.holdings : null;
  const showAccountField = accountShown || accountEdited.current || detection.status === 'error' || !found;

  return (
    <main className="sign-in" data-testid="sign-in-page">
      <header className="sign-in__header">
        <Logo size={40} />
        <h1>{t('signIn.title')}</h1>
      </header>

      {!online && <p className="sign-in__warning">{t('signIn.offline')}</p>}

      {view === 'saved' && savedAddress ? (
        <section className="sign-in__form" data-testid="sign-in-saved">
          <p>{shortAddress(savedAddress)}</p>
          <button type="button" className="sign-in__submit" disabled={busy || !online} onClick={continueSaved}>
            {busy ? t('login.connecting') : t('signIn.continue')}
          </button>
          <div className="sign-in__row">
            <button type="button" onClick={() => setView('form')}>
              {t('signIn.useAnotherKey')}
            </button>
            <button type="button" aria-label={t('login.forgetWalletAria')} onClick={forgetDevice}>
              {t('signIn.forgetDevice')}
            </button>
          </div>
          {error && <p className="sign-in__error">{error}</p>}
        </section>
      ) : (
        <form className="sign-in__form" onSubmit={submit} autoComplete="off" data-testid="sign-in-form">
          <fieldset className="sign-in__types">
            <legend>{t('signIn.accountTypeLabel')}</legend>
            <button type="button" aria-pressed={accountType === 'email'} onClick={() => setAccountType('email')}>
              <strong>{t('signIn.accountType.email')}</strong> <small>{t('signIn.accountType.emailHint')}</small>
            </button>
            <button type="button" aria-pressed={accountType === 'wallet'} onClick={() => setAccountType('wallet')}>
              <strong>{t('signIn.accountType.wallet')}</strong> <small>{t('signIn.accountType.walletHint')}</small>
            </button>
            {accountType === 'wallet' && (
              <select value={walletKind} onChange={(e) => setAccountType('wallet', e.target.value as WalletBrand)}>
                <option value="metamask">MetaMask</option>
                <option value="phantom">Phantom</option>
              </select>
            )}
          </fieldset>

          <button type="button" className="sign-in__link" onClick={() => setGuideOpen((o) => !o)}>
            {t('signIn.howToGetKey')}
          </button>
          {guideOpen && (
            <ol className="sign-in__guide">
              {[1, 2, 3].map((n) => (
                <li key={n}>{t(`signIn.steps.${guideSteps}${n}`)}</li>
              ))}
            </ol>
          )}

          <label htmlFor="sign-in-key">{t('signIn.privateKey')}</label>
          <div className="sign-in__row">
            <input
              id="sign-in-key"
              ref={keyField}
              data-testid="sign-in-key"
              type={showKey ? 'text' : 'password'}
              value={privateKey}
              onChange={(e) => replaceKey(e.target.value)}
              onPaste={() => services.writeClipboard('').catch(() => {})}
              onCopy={(e) => e.preventDefault()}
              onCut={(e) => e.preventDefault()}
              onContextMenu={(e) => e.preventDefault()}
              onDragStart={(e) => e.preventDefault()}
              onDrop={(e) => e.preventDefault()}
              spellCheck={false}
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              data-lpignore="true"
              data-1p-ignore="true"
              data-form-type="other"
            />
            <button type="button" data-testid="sign-in-paste" title={t('signIn.pasteTitle')} onClick={paste}>
              {t('signIn.paste')}
            </button>
            <button type="button" onClick={() => setShowKey((s) => !s)}>
              {showKey ? t('signIn.hideKey') : t('signIn.showKey')}
            </button>
          </div>
          {notice && <p className="sign-in__notice">{notice}</p>}

          {detection.status === 'detecting' && <p className="sign-in__notice">{t('signIn.detecting')}</p>}
          {detection.status === 'error' && (
            <div className="sign-in__warning" data-testid="sign-in-read-failed">
              <strong>{t('signIn.readFailedTitle')}</strong> <span>{t('signIn.readFailedBody')}</span>
            </div>
          )}
          {detected && found && !accountEdited.current && (
            <p className="sign-in__found" data-testid="sign-in-found">
              {t('signIn.foundAccount', {
                label: KIND_LABELS[found.kind],
                address: shortAddress(found.address),
                amount: foundHoldings ? holdingsText(foundHoldings.pUsd, foundHoldings.usdc) : '',
              })}
              {detected.restoredFromCache && <span> {t('signIn.restored')}</span>}
            </p>
          )}
          {detected && !found && <p className="sign-in__notice">{t('signIn.notFundedDerived')}</p>}

          {showAccountField ? (
            <>
              <label htmlFor="sign-in-account">{t('signIn.accountField')}</label>
              <input
                id="sign-in-account"
                data-testid="sign-in-account"
                value={accountText}
                onChange={(e) => onAccountChange(e.target.value)}
                spellCheck={false}
                autoComplete="off"
              />
              {fieldNotice && <p className="sign-in__warning">{fieldNotice}</p>}
              {lookup.status === 'looking' && <p className="sign-in__notice">{t('signIn.lookingUp')}</p>}
              {lookup.status === 'found' && (
                <p className="sign-in__notice" data-testid="sign-in-lookup">
                  {t('signIn.lookupFound', { name: lookup.username })} {shortAddress(lookup.address)}
                </p>
              )}
              {lookup.status === 'notFound' && <p className="sign-in__notice">{t('signIn.lookupNotFound')}</p>}
              {lookup.status === 'error' && <p className="sign-in__warning">{t('signIn.lookupFailed')}</p>}
              {inspection.status === 'inspecting' && <p className="sign-in__notice">{t('signIn.checkingAddress')}</p>}
              {inspection.status === 'error' && <p className="sign-in__warning">{t('signIn.checkFailed')}</p>}
              {inspected && (
                <p className="sign-in__notice" data-testid="sign-in-inspection">
                  {inspected.sigTypeLabel} ·{' '}
                  {totalOf(inspected) > 0
                    ? t('signIn.holds', { amount: holdingsText(inspected.pUsd, inspected.usdc) })
                    : t('signIn.holdsNothing')}
                  {inspected.ownerEoa && <> · {t('signIn.owner', { address: shortAddress(inspected.ownerEoa) })}</>}
                </p>
              )}
            </>
          ) : (
            <button type="button" className="sign-in__link" onClick={() => setAccountShown(true)}>
              {t('signIn.showAccount')}
            </button>
          )}
          {warning && <p className="sign-in__warning">{t('signIn.keyNotForWallet')}</p>}

          <label className="sign-in__check">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
            {t('signIn.rememberOnDevice')}
          </label>

          <button type="submit" className="sign-in__submit" data-testid="sign-in-submit" disabled={!signInEnabled}>
            {buttonText === 'busy' ? '…' : t(`signIn.button.${buttonText}`)}
          </button>
          {error && (
            <p className="sign-in__error" data-testid="sign-in-error">
              {error}
            </p>
          )}
          {savedAddress && (
            <button type="button" className="sign-in__link" onClick={() => setView('saved')}>
              {t('signIn.backToSavedKey')}
            </button>
          )}
        </form>
      )}

      <section className="sign-in__connection">
        <button type="button" onClick={testConnection} disabled={connection === 'testing'}>
          {connection === 'testing' ? t('signIn.connection.testing') : t('signIn.connection.test')}
        </button>
        {connection !== null && connection !== 'testing' && connection.state === 'failed' && (
          <p className="sign-in__warning">{t('signIn.connection.failed')}</p>
        )}
        {connection !== null && connection !== 'testing' && connection.state !== 'failed' && (
          <p data-testid="sign-in-connection">
            {connection.country && <span className={`fi fi-${connection.country.toLowerCase()}`} aria-hidden="true" />}{' '}
            {t('signIn.connection.from', { country: countryName(connection.country) })}
            {connection.ip && <> · {t('signIn.connection.ip', { ip: connection.ip })}</>}
            {connection.state === 'blocked' && (
              <span className="sign-in__error"> {t('signIn.connection.blocked')}</span>
            )}
          </p>
        )}
      </section>

      <p className="sign-in__trust">{t('signIn.trust')}</p>

      <footer className="sign-in__footer">
        {EXCHANGE.termsConditionsUrl && (
          <button
            type="button"
            className="sign-in__link"
            onClick={() => void services.openExternal(EXCHANGE.termsConditionsUrl)}
          >
            {t('entry.tic')}
          </button>
        )}
        {EXCHANGE.privacyPolicyUrl && (
          <button
            type="button"
            className="sign-in__link"
            onClick={() => void services.openExternal(EXCHANGE.privacyPolicyUrl)}
          >
            {t('entry.privacy')}
          </button>
        )}
        <select
          aria-label="Language"
          value={language}
          onChange={(e) => {
            if (isLanguageCode(e.target.value)) void chooseLanguage(e.target.value, updateSettings, i18n);
          }}
        >
          {LANGUAGES.map((l) => (
            <option key={l.code} value={l.code}>
              {l.nativeName}
            </option>
          ))}
        </select>
        <span>{t('entry.version', { value: currentVersion ?? '' })}</span>
      </footer>
    </main>
  );
}
