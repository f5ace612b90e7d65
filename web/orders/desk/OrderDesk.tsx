// The order desk: a plain page of dev and simulator builds that trades
// through the window's real services, so the order road can be driven and
// watched end to end without the market windows. Labels are plain English:
// the page is never shown to traders.

import { useContext, useRef, useState, type ReactNode } from 'react';

import { useCore } from '../../session/core/CoreProvider';
import { useOpenBets } from '../../app/open-bets';
import { UserSettingsContext } from '../../settings/UserSettingsProvider';
import { CurrentMarketContext } from '../../streams/CurrentMarketProvider';
import { ActiveMarketsStateContext } from '../../streams/intake/ActiveMarketsProvider';
import { findActiveMarket } from '../../streams/marketIds';
import { useServices } from '../views/ServicesProvider';
import { markAsTyped } from '../hedge-planner';

type Bag = Record<string, unknown>;

const text = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
const runnersOf = (market: Bag | null): Bag[] => {
  const runners = market?.runners;
  if (Array.isArray(runners)) return runners as Bag[];
  return runners && typeof runners === 'object' ? (Object.values(runners) as Bag[]) : [];
};
const runnerId = (runner: Bag) => text(runner.selectionId) || text(runner.id);
const orderIdOf = (bet: Bag) => text(bet.orderId) || text(bet.betId);
// Orders read from the exchange carry their money in `size` and their shares in `rawSize`.
const sharesOf = (bet: Bag, field: 'Size' | 'SizeMatched') =>
  text(bet[`raw${field}`]) || text(bet[field === 'Size' ? 'size' : 'sizeMatched']);

function Field({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <label htmlFor={id} style={{ marginRight: 8 }}>
      {label} {children}
    </label>
  );
}

/** A switch of one global setting; only where the page has the settings. */
function GlobalSwitch({ name, testId, label }: { name: string; testId: string; label: string }) {
  const userSettings = useContext(UserSettingsContext);
  if (!userSettings) return null;
  const on = (userSettings.settings.global as Bag | undefined)?.[name] === true;
  return (
    <label style={{ marginLeft: 8 }}>
      <input
        type="checkbox"
        data-testid={testId}
        checked={on}
        onChange={(e) => userSettings.updateSettings(`global.${name}`, e.target.checked)}
      />{' '}
      {label}
    </label>
  );
}

function OrderLine({ market, bet }: { market: Bag; bet: Bag }) {
  const { betService } = useServices();
  const [to, setTo] = useState(text(bet.price));
  const id = orderIdOf(bet);
  const marketId = text(market.conditionId) || text(market.marketId);
  return (
    <li data-testid="desk-order" data-order-id={id}>
      {text(bet.side)} {sharesOf(bet, 'Size')} shares at {text(bet.price)}, matched{' '}
      {sharesOf(bet, 'SizeMatched') || '0'} —{' '}
      <span data-testid="desk-order-state">{text(bet._lifecycleState) || text(bet.status)}</span>{' '}
      <button
        type="button"
        data-testid="desk-cancel"
        onClick={() => void betService.cancelBet({ bets: [bet], marketId })}
      >
        Cancel
      </button>{' '}
      <Field id={`desk-move-${id}`} label="Move to">
        <input
          id={`desk-move-${id}`}
          data-testid="desk-move-price"
          value={to}
          onChange={(e) => setTo(e.target.value)}
        />
      </Field>
      <button
        type="button"
        data-testid="desk-move"
        onClick={() => void betService.replaceBet({ bets: [bet], newPrice: Number(to), marketId }, market)}
      >
        Move
      </button>
    </li>
  );
}

function RunnerRow({ market, runner, fok, settings }: { market: Bag; runner: Bag; fok: boolean; settings: unknown }) {
  const { betService } = useServices();
  // A hedge reads the runner as it is when its turn comes, not as it was clicked.
  const latest = useRef({ runner, market });
  latest.current = { runner, market };
  const { openBets } = useOpenBets();
  const id = runnerId(runner);
  const [price, setPrice] = useState('0.40');
  const [stake, setStake] = useState('10');
  const best = (runner.best ?? {}) as Bag;
  const inventory = (runner.runnerInventory ?? {}) as Bag;
  const tokens = [
    text((runner.backRoute as Bag | undefined)?.tokenId),
    text((runner.layRoute as Bag | undefined)?.tokenId),
  ];
  // The runner's resting orders as its stream keeps them, then those only the exchange's read has listed.
  const streamed = ((runner.activeOrders as Bag | undefined)?.unmatched ?? []) as Bag[];
  const seen = new Set(streamed.map(orderIdOf));
  const mine = [
    ...streamed,
    ...openBets.filter(
      (bet) =>
        !seen.has(orderIdOf(bet)) &&
        (text(bet.selectionId) === id || (bet.tokenId !== undefined && tokens.includes(text(bet.tokenId)))),
    ),
  ];

  const place = (side: 'back' | 'lay') =>
    void betService.placeBet(
      markAsTyped(
        {
          marketId: text(market.marketId),
          selectionId: id,
          runnerData: runner,
          side,
          price: Number(price),
          displayPrice: Number(price),
          size: Number(stake),
          displayStakeValue: Number(stake),
          orderType: fok ? 'FOK' : 'GTC',
        },
        settings,
      ),
      market,
    );
  // Sells what the runner holds: a click opposite the holding, its stake worth every share held.
  const cashOut = () => {
    const yes = Number(inventory.yesShares) || 0;
    const no = Number(inventory.noShares) || 0;
    const at = Number(price);
    const side = yes >= no ? 'lay' : 'back';
    const stake = side === 'lay' ? yes * at : no * (1 - at);
    void betService.placeBet(
      {
        marketId: text(market.marketId),
        selectionId: id,
        runnerData: runner,
        side,
        price: at,
        displayPrice: at,
        size: stake,
        displayStakeValue: stake,
        _cashout: true,
      },
      market,
    );
  };
  const hedge = () =>
    void betService.placeHedge({
      displayPrice: Number(price),
      readState: () => ({
        runnerData: latest.current.runner,
        marketData: latest.current.market,
        marketDefinitions: latest.current.market,
      }),
    });
  const sell = () =>
    void betService.placeBet(
      {
        marketId: text(market.marketId),
        selectionId: id,
        tokenId: tokens[0],
        side: 'SELL',
        price: Number(price),
        size: Number(stake),
        orderType: fok ? 'FOK' : 'GTC',
      },
      market,
    );

  return (
    <div data-testid={`desk-runner-${id}`} style={{ borderTop: '1px solid #444', padding: 4 }}>
      <div>
        <strong data-testid="desk-runner-name">{text(runner.runnerName) || id}</strong>{' '}
        <span data-testid="desk-best-back">back {text(runner.bestBackBid) || text(best.back) || '–'}</span>{' '}
        <span data-testid="desk-best-lay">lay {text(runner.bestLayBid) || text(best.lay) || '–'}</span>{' '}
        <span data-testid="desk-held">
          held {text(inventory.yesShares) || '0'} yes / {text(inventory.noShares) || '0'} no
        </span>
      </div>
      <Field id={`desk-price-${id}`} label="Price">
        <input
          id={`desk-price-${id}`}
          data-testid="desk-price"
          value={price}
          onChange={(e) => setPrice(e.target.value)}
        />
      </Field>
      <Field id={`desk-stake-${id}`} label="Stake">
        <input
          id={`desk-stake-${id}`}
          data-testid="desk-stake"
          value={stake}
          onChange={(e) => setStake(e.target.value)}
        />
      </Field>
      <button type="button" data-testid="desk-back" onClick={() => place('back')}>
        Back
      </button>
      <button type="button" data-testid="desk-lay" onClick={() => place('lay')}>
        Lay
      </button>
      <button type="button" data-testid="desk-sell" onClick={sell}>
        Sell
      </button>
      <button type="button" data-testid="desk-cash-out" onClick={cashOut}>
        Cash out
      </button>
      <button type="button" data-testid="desk-hedge" onClick={hedge}>
        Hedge
      </button>
      <button
        type="button"
        data-testid="desk-cancel-all"
        disabled={mine.length === 0}
        onClick={() =>
          void betService.cancelBet({ bets: mine, marketId: text(market.conditionId) || text(market.marketId) })
        }
      >
        Cancel all
      </button>
      <ul data-testid="desk-orders">
        {mine.map((bet) => (
          <OrderLine key={orderIdOf(bet)} market={market} bet={bet} />
        ))}
      </ul>
    </div>
  );
}

export function OrderDesk() {
  const core = useCore();
  const { marketService, canTrade, tradingReady } = useServices();
  const [key, setKey] = useState('');
  const [marketId, setMarketId] = useState('');
  const [opened, setOpened] = useState<Bag | null>(null);
  const [problem, setProblem] = useState('');
  const [fok, setFok] = useState(false);
  // The desk page may run without the settings; the switches show only where they are.
  const userSettings = useContext(UserSettingsContext);
  // The market as the window's store holds it (books, orders and holdings as they stream in), else
  // the record as opened. A desk window labelled as a market view fills its store with its own
  // market as a market window does; the main window's store takes no books, so there the rows
  // stay as opened.
  const activeMarkets = useContext(ActiveMarketsStateContext)?.activeMarkets;
  const currentId = useContext(CurrentMarketContext)?.currentActiveMarketId ?? null;
  const target = opened ?? (currentId ? { marketId: currentId, conditionId: currentId } : null);
  const live = target
    ? (findActiveMarket({ targetMarket: target, activeMarkets })?.market as Bag | undefined)
    : undefined;
  const market = live ?? opened;

  const signIn = async () => {
    setProblem('');
    try {
      await core.loginUser({ privateKey: key.trim() });
    } catch (error) {
      setProblem(error instanceof Error ? error.message : String(error));
    } finally {
      setKey('');
    }
  };

  const open = async () => {
    setProblem('');
    const id = marketId.trim();
    if (!id) return;
    const openById = marketService?.openMarketById;
    if (typeof openById !== 'function') {
      setProblem('This build has no market service yet');
      return;
    }
    try {
      setOpened((await openById({ id, marketId: id, conditionId: id })) as Bag | null);
    } catch (error) {
      setProblem(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <main data-testid="order-desk" style={{ padding: 8 }}>
      <h1 style={{ fontSize: 16 }}>Order desk</h1>
      <p data-testid="desk-status">
        {core.isLoggedIn ? `Signed in as ${text(core.walletAddress)}` : 'Signed out'}
        {canTrade ? ', can trade' : ''}
        {tradingReady ? '' : ' (trading part loading)'}
      </p>
      <div>
        <Field id="desk-key" label="Key">
          <input
            id="desk-key"
            data-testid="desk-key"
            type="password"
            value={key}
            onChange={(e) => setKey(e.target.value)}
          />
        </Field>
        <button type="button" data-testid="desk-sign-in" onClick={() => void signIn()}>
          Sign in
        </button>
      </div>
      <div>
        <Field id="desk-market" label="Market id">
          <input
            id="desk-market"
            data-testid="desk-market"
            value={marketId}
            onChange={(e) => setMarketId(e.target.value)}
          />
        </Field>
        <button type="button" data-testid="desk-open" onClick={() => void open()}>
          Open
        </button>
        <label style={{ marginLeft: 8 }}>
          <input type="checkbox" data-testid="desk-fok" checked={fok} onChange={(e) => setFok(e.target.checked)} /> FOK
        </label>
        {userSettings && (
          <>
            <GlobalSwitch name="sweepProtection" testId="desk-sweep" label="Sweep protection" />
            <GlobalSwitch
              name="cancelUnmatchedOnTrade"
              testId="desk-cancel-on-trade"
              label="Cancel resting closes to trade"
            />
            <GlobalSwitch name="plantSeveralHedges" testId="desk-several-hedges" label="Plant several hedges" />
          </>
        )}
      </div>
      {problem && <p data-testid="desk-problem">{problem}</p>}
      {market && (
        <section data-testid="desk-market-view" data-market-id={text(market.marketId)}>
          {runnersOf(market).map((runner) => (
            <RunnerRow
              key={runnerId(runner)}
              market={market}
              runner={runner}
              fok={fok}
              settings={userSettings?.settings}
            />
          ))}
        </section>
      )}
    </main>
  );
}
