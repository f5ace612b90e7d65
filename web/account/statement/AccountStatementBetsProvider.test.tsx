// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { act, cleanup, render } from '@testing-library/react';
import { useContext, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { statementRecords } from '../../../tests/reference/account-figures.mjs';
import { ServicesContext, type ServicesValue } from '../../orders/views/ServicesProvider';
import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { MainWindowProvider } from '../../shell/main-window';
import {
  AccountStatementBetsContext,
  AccountStatementBetsProvider,
  useAccountStatementBets,
  type AccountStatementBetsValue,
} from './AccountStatementBetsProvider';
import { openStatementDb } from './statement-db';

const A = '0xAaAa000000000000000000000000000000000001';
const B = '0xbbbb000000000000000000000000000000000002';
const NOW = Date.UTC(2026, 5, 1);

const row = (i: number, tag = 'a') => ({
  timestamp: Math.floor(NOW / 1000) - 60 * (i + 1),
  type: 'TRADE',
  side: 'BUY',
  size: 4,
  usdcSize: 1 + i,
  price: 0.25,
  transactionHash: `0x${tag}${i}`,
  conditionId: '0xc1',
  asset: '9',
  outcomeIndex: 0,
});

const page = (rows: unknown[], nextCursor: string | null = null, errored = false) => {
  const out = [...rows];
  Object.defineProperty(out, 'nextCursor', { value: nextCursor, enumerable: false });
  if (errored) Object.defineProperty(out, 'errored', { value: true, enumerable: false });
  return out;
};

const statementService = (rows: unknown[]) => ({
  getAccountStatement: vi.fn(async () => page(rows)),
});

let factory: IDBFactory;
let opened: string[];
const openDb = (key: string) => (opened.push(key), openStatementDb(key, factory));
const storage = () => window.localStorage;

beforeEach(() => {
  factory = new IDBFactory();
  opened = [];
  window.localStorage.clear();
});
afterEach(cleanup);

interface Setup {
  label?: string;
  account?: string | null;
  service?: object | null;
  readers?: number;
}

function mount(initial: Setup) {
  const seen: AccountStatementBetsValue[] = [];
  let plain: AccountStatementBetsValue | null = null;
  const Reader = () => (seen.push(useAccountStatementBets()), null);
  const tree = ({ label = 'main', account = A, service = null, readers = 1 }: Setup): ReactNode => (
    <MainWindowProvider label={label}>
      <CoreContext.Provider
        value={
          { isLoggedIn: account !== null, vendorClientId: account, walletAddress: account } as unknown as CoreValue
        }
      >
        <ServicesContext.Provider value={{ accountService: service } as unknown as ServicesValue}>
          <AccountStatementBetsProvider openDb={openDb} storage={storage} now={() => NOW}>
            <Peek onValue={(v) => (plain = v)} />
            {Array.from({ length: readers }, (_, i) => (
              <Reader key={i} />
            ))}
          </AccountStatementBetsProvider>
        </ServicesContext.Provider>
      </CoreContext.Provider>
    </MainWindowProvider>
  );
  const view = render(tree(initial));
  return {
    value: () => plain!,
    seen,
    rerender: (next: Setup) => view.rerender(tree(next)),
  };
}

/** Reads the context without counting as a reader. */
function Peek({ onValue }: { onValue: (v: AccountStatementBetsValue) => void }) {
  onValue(useContext(AccountStatementBetsContext)!);
  return null;
}

/** Lets the database and the service settle. */
const settle = async () => {
  for (let i = 0; i < 20; i++) await act(() => new Promise((done) => setTimeout(done, 5)));
};

describe('AccountStatementBetsProvider', () => {
  it('syncs the main window on sign-in and hands the reader the archive the reference derives', async () => {
    const rows = [row(0), row(1), row(2)];
    const page = mount({ service: statementService(rows) });
    await settle();
    const value = page.value();
    expect(value.bets).toEqual(statementRecords(rows, A));
    expect(value.coverage).toEqual({ segments: [{ from: NOW - 180_000, to: NOW }], providerFloorMs: NOW - 180_000 });
    expect(value).toMatchObject({
      archiveReady: true,
      isSyncing: false,
      isLoading: false,
      syncProgress: { fetched: 3 },
    });
  });

  it('in a market window opens no database, calls no service and counts as ready', async () => {
    const service = statementService([row(0)]);
    const page = mount({ label: '5__dot__1:::marketView', service });
    await settle();
    await act(() => page.value().syncBets());
    expect(opened).toEqual([]);
    expect(service.getAccountStatement).not.toHaveBeenCalled();
    expect(page.value()).toMatchObject({ bets: [], coverage: null, archiveReady: true });
  });

  it('ignores a second sync while one runs', async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    const service = { getAccountStatement: vi.fn(async () => (await held, page([row(0)]))) };
    const view = mount({ service });
    await settle();
    expect(view.value().isSyncing).toBe(true);
    await act(async () => void (await view.value().syncBets()));
    expect(service.getAccountStatement).toHaveBeenCalledTimes(1);
    release();
    await settle();
    expect(view.value()).toMatchObject({ isSyncing: false, bets: [expect.anything()] });
  });

  it('holds the records only while a reader is mounted', async () => {
    const view = mount({ service: statementService([row(0), row(1)]) });
    await settle();
    expect(view.value().bets).toHaveLength(2);
    view.rerender({ service: statementService([row(0), row(1)]), readers: 0 });
    await settle();
    expect(view.value()).toMatchObject({ bets: [], coverage: null, archiveReady: false });
    view.rerender({ service: statementService([row(0), row(1)]), readers: 2 });
    await settle();
    expect(view.value()).toMatchObject({ archiveReady: true });
    expect(view.value().bets).toHaveLength(2);
  });

  it('logs a failed sync by its message only and writes nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const service = { getAccountStatement: vi.fn(async () => page([], null, true)) };
    const view = mount({ service });
    await settle();
    expect(error).toHaveBeenCalledWith('[AccountStatementBets] Sync error:', {
      message: 'collectActivity: statement page 1 failed to load',
    });
    expect(view.value()).toMatchObject({ bets: [], isSyncing: false, archiveReady: true });
    expect(window.localStorage.length).toBe(0);
  });

  it('keeps accounts apart: the next account syncs once the running one ends, and shows only its own rows', async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    const service = {
      getAccountStatement: vi.fn(async () => (await held, page([row(0, 'a')]))),
    };
    const view = mount({ service });
    await settle();
    const serviceB = { getAccountStatement: vi.fn(async () => page([row(0, 'b'), row(1, 'b')])) };
    view.rerender({ account: B, service: serviceB });
    await settle();
    expect(serviceB.getAccountStatement).not.toHaveBeenCalled();
    release();
    await settle();
    expect(serviceB.getAccountStatement).toHaveBeenCalledTimes(1);
    expect(view.value().bets).toEqual(statementRecords([row(0, 'b'), row(1, 'b')], B));
    // A's sync still finished into A's own archive.
    const a = await openStatementDb(A, factory);
    expect((await a.all()).map((r) => r.refId)).toEqual(['0xa0']);
    a.close();
  });

  it('is required by useAccountStatementBets', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Bare = () => (useAccountStatementBets(), null);
    expect(() => render(<Bare />)).toThrow('useAccountStatementBets must be used within AccountStatementBetsProvider');
  });
});
