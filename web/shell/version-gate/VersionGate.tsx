// Covers the window when the running version is on the blocked-versions
// list. The verdict is the shared key `va`, so every window shows it at once;
// each start of the main window clears an old one.
import { useEffect } from 'react';

import { useAppProperties } from '../appProperties';
import { Logo } from '../logo';
import { useMainWindow } from '../main-window';
import { useStoredState } from '../useStoredState';
import { useOnlineStatus } from '../updater/useOnlineStatus';
import { isVersionBlocked, platformKey, platformPatterns } from './version-pattern';

export interface VersionGateProps {
  /** The list's address; null: this build has none. */
  listUrl: string | null;
  /** GETs the list and reads its JSON; rejects on any failure. */
  fetchList: (url: string) => Promise<unknown>;
  osType: () => Promise<string>;
  /** The maker's web site, opened in the system browser. */
  siteUrl: string;
  openExternal: (url: string) => Promise<void>;
}

/** Whether the list blocks `version` on this operating system; null when the check ended without a verdict. */
export async function checkVersionList(
  props: Pick<VersionGateProps, 'listUrl' | 'fetchList' | 'osType'>,
  version: string,
): Promise<boolean | null> {
  if (!props.listUrl) return null;
  try {
    const platform = platformKey(await props.osType());
    if (!platform) return null;
    const list = await props.fetchList(props.listUrl);
    return isVersionBlocked(version, platformPatterns(list, platform));
  } catch (err) {
    console.warn('version list check failed:', err);
    return null;
  }
}

export function VersionGate(props: VersionGateProps) {
  const { isMainWindow } = useMainWindow();
  const { currentVersion } = useAppProperties();
  const { isOnline } = useOnlineStatus();
  const [allowed, setAllowed] = useStoredState<boolean>('va', true);

  useEffect(() => {
    if (isMainWindow) setAllowed(true);
  }, [isMainWindow, setAllowed]);

  const { listUrl, fetchList, osType } = props;
  useEffect(() => {
    if (!isOnline || !currentVersion) return;
    let live = true;
    void checkVersionList({ listUrl, fetchList, osType }, currentVersion).then((blocked) => {
      if (live && blocked === true) setAllowed(false);
    });
    return () => {
      live = false;
    };
  }, [isOnline, currentVersion, listUrl, fetchList, osType, setAllowed]);

  if (allowed !== false) return null;
  return (
    <div
      data-testid="version-gate"
      role="alertdialog"
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 2147483000,
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 10,
        background: '#0d1119',
        color: '#e8ecf3',
        textAlign: 'center',
        padding: 24,
      }}
    >
      <div style={{ position: 'relative' }}>
        <Logo size={72} />
        <span
          style={{
            position: 'absolute',
            right: -6,
            top: -6,
            width: 24,
            height: 24,
            borderRadius: 12,
            background: '#e5484d',
            color: '#fff',
            fontWeight: 700,
            lineHeight: '24px',
          }}
        >
          !
        </span>
      </div>
      <h2 style={{ margin: '10px 0 0' }}>⚠️ Version not allowed! ⚠️</h2>
      <p style={{ margin: 0 }}>Sorry but this version is not allowed, please update the software.</p>
      <p style={{ margin: 0 }}>
        Any question, contact us{' '}
        <a
          href={props.siteUrl}
          onClick={(e) => {
            e.preventDefault();
            props.openExternal(props.siteUrl).catch(() => {});
          }}
          style={{ color: '#6cb6ff' }}
        >
          through the website
        </a>
      </p>
      <p style={{ margin: 0, color: '#9aa4b5' }}>your current version is {currentVersion}</p>
    </div>
  );
}
