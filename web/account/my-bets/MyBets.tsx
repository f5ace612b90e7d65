// The signed-in trader's bets: positions, open orders, history, rewards and
// taker tier, one tab at a time under the main header bar. Nothing of the
// page outlives it.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { IconType } from 'react-icons';
import { FiArrowLeft, FiBriefcase, FiClock, FiGift, FiList } from 'react-icons/fi';
import { useLocation, useNavigate } from 'react-router-dom';

import { useOpenBets } from '../../app/open-bets';
import type { BetRecord } from '../../bets/bet-record';
import { MainHeaderBar } from '../../navigator/header/MainHeaderBar';
import { useServices } from '../../orders/views/ServicesProvider';
import { useCore } from '../../session/core/CoreProvider';
import { tierView, type TierView } from '../../session/fees/tiers';
import { cancelLatches } from '../../session/frontdoor/cancel-latches';
import { usePageVisibility } from '../../streams/signals/usePageVisibility';
import { RewardsPanel } from '../rewards/RewardsPanel';
import { TierPanel, TierTabButton } from '../tiers/TierPanel';
import { HistoryTab } from './HistoryTab';
import { useOpenFromCard, type CardOpeners } from './open-from-card';
import { OpenOrdersTab } from './OpenOrdersTab';
import { TabButton } from '../pieces';
import { PositionsTab } from './PositionsTab';
import {
  DEFAULT_TAB,
  canCancel,
  cancellableOrders,
  groupOrdersByMarket,
  marketLookup,
  orderKey,
  shownOrders,
  shownPositions,
  tabOfState,
  type TabKey,
} from './rules';
import { usePositions, type IntervalTimers } from './use-positions';
import './my-bets.css';

export interface MyBetsProps {
  /** Tests give their own; the page uses the window's. */
  timers?: IntervalTimers;
  openers?: CardOpeners;
  isCancelMarked?: (key: string) => boolean;
}

// The Tiers tab has its own button (the tier's colour and progress), drawn after these.
const TABS: readonly { key: Exclude<TabKey, 'tier'>; label: string; icon: IconType }[] = [
  { key: 'positions', label: 'Positions', icon: FiBriefcase },
  { key: 'orders', label: 'Open Orders', icon: FiList },
  { key: 'history', label: 'History', icon: FiClock },
  { key: 'rewards', label: 'Rewards', icon: FiGift },
];

const pageCancelMarked = (key: string) => cancelLatches.isOwnCancelled(key);

function useTakerTier(service: { getTakerTier?: () => Promise<unknown> } | null): TierView | null {
  const [tier, setTier] = useState<TierView | null>(null);
  useEffect(() => {
    setTier(null);
    if (!service || typeof service.getTakerTier !== 'function') return undefined;
    let live = true;
    service.getTakerTier().then(
      (record) => live && setTier(tierView(record)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [service]);
  return tier;
}

/** The cancelling set, in a reference first so that no click can send an order twice. */
function useCancelling(
  betService: ReturnType<typeof useServices>['betService'],
  lookup: ReturnType<typeof marketLookup>,
) {
  const ref = useRef<Set<string>>(new Set());
  const [cancelling, setCancelling] = useState<ReadonlySet<string>>(() => new Set());
  const allowed = canCancel(betService);

  const cancelOrders = useCallback(
    async (orders: readonly BetRecord[]) => {
      if (!allowed) return;
      const fresh = orders.filter((o) => {
        const key = orderKey(o);
        return key !== undefined && !ref.current.has(key);
      });
      if (fresh.length === 0) return;
      const keys = fresh.map((o) => orderKey(o) as string);
      for (const key of keys) ref.current.add(key);
      setCancelling(new Set(ref.current));
      try {
        await Promise.allSettled(
          groupOrdersByMarket(fresh, lookup).map((group) =>
            Promise.resolve().then(() => betService.cancelBet({ bets: group.bets, marketId: group.marketId })),
          ),
        );
      } finally {
        for (const key of keys) ref.current.delete(key);
        setCancelling(new Set(ref.current));
      }
    },
    [allowed, betService, lookup],
  );
  return { cancelling, cancelOrders, allowed };
}

export function MyBets({ timers, openers, isCancelMarked = pageCancelMarked }: MyBetsProps = {}) {
  const location = useLocation();
  const navigate = useNavigate();
  const { apiCreds } = useCore();
  const { accountService, betService } = useServices();
  const { openBets, openBetsMarkets } = useOpenBets();
  const { visible = true } = usePageVisibility();

  const [tab, setTab] = useState<TabKey>(() => tabOfState(location.state) ?? DEFAULT_TAB);
  const seenKey = useRef(location.key);
  useEffect(() => {
    if (seenKey.current === location.key) return;
    seenKey.current = location.key;
    const asked = tabOfState(location.state);
    if (asked) setTab(asked);
  }, [location.key, location.state]);

  const { positions, error } = usePositions(accountService, visible, timers);
  const listed = useMemo(() => (positions === null ? null : shownPositions(positions)), [positions]);
  const tier = useTakerTier(accountService);

  const lookup = useMemo(() => marketLookup(openBetsMarkets), [openBetsMarkets]);
  const { cancelling, cancelOrders, allowed } = useCancelling(betService, lookup);
  const shown = useMemo(
    () => shownOrders(openBets, cancelling, isCancelMarked),
    [openBets, cancelling, isCancelMarked],
  );
  const cancellable = useMemo(() => cancellableOrders(shown, cancelling), [shown, cancelling]);
  const openFromCard = useOpenFromCard(openers);

  return (
    <div className="zv-mb" data-testid="my-bets-page">
      <MainHeaderBar />
      <nav className="zv-mb-strip" role="tablist">
        <button
          type="button"
          className="zv-act-tab zv-mb-back"
          aria-label="Back to markets"
          data-testid="my-bets-back"
          onClick={() => void navigate('/')}
        >
          <FiArrowLeft aria-hidden="true" />
        </button>
        {TABS.map(({ key, label, icon }) => (
          <TabButton
            key={key}
            icon={icon}
            label={label}
            count={key === 'positions' ? listed?.length : key === 'orders' ? shown.length : undefined}
            active={tab === key}
            onClick={() => setTab(key)}
            testId={`tab-${key}`}
          />
        ))}
        <TierTabButton info={tier} active={tab === 'tier'} onClick={() => setTab('tier')} />
      </nav>
      <div className="zv-mb-content">
        {tab === 'positions' && <PositionsTab positions={listed} error={error} onOpen={openFromCard} />}
        {tab === 'orders' && (
          <OpenOrdersTab
            hasCredentials={Boolean(apiCreds)}
            shown={shown}
            cancellable={cancellable}
            cancelling={cancelling}
            lookup={lookup}
            cancelAllowed={allowed}
            onCancel={(orders) => void cancelOrders(orders)}
            onOpen={openFromCard}
          />
        )}
        {tab === 'history' && <HistoryTab accountService={accountService} />}
        {tab === 'rewards' && (
          <section data-testid="rewards-tab">
            <RewardsPanel />
          </section>
        )}
        {tab === 'tier' && <TierPanel info={tier} />}
      </div>
    </div>
  );
}
