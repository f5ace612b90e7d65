// The bets panel beside a market window's ladders: the market's resting
// orders, each cancellable in its line, over its matched bets, with the list's
// options as chips. The options are this window's own (web storage); which
// section is collapsed or hidden lasts as long as the page.

import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import type { BetRecord } from '../bets/bet-record';
import {
  BETS_LIST_COLUMNS,
  groupBetsByRunner,
  loadBetsListOptions,
  saveBetsListOptions,
  toggleBetsListColumn,
  type BetsListOptions,
  type ListRunner,
} from '../ladder/bets-list';
import { BetsListRow } from '../ladder/views/BetsListRow';
import { useServices } from '../orders/views/ServicesProvider';
import {
  betsFingerprint,
  mergedBetsListOptions,
  SECTION_IDS,
  shownBets,
  shownMatchedBets,
  type SectionId,
} from './bets-side-panel-rules';
import { useMarketData } from './MarketProvider';
import { UnmatchedBetRow } from './UnmatchedBetRow';

export const BETS_PANEL_CONTENT_WIDTH = 296;

const betKey = (bet: BetRecord): string => String(bet.betId ?? bet.orderId ?? bet.id ?? bet.tradeId ?? '');

function useBetsListOptions() {
  const [options, setOptions] = useState<BetsListOptions>(() => loadBetsListOptions());
  const latest = useRef(options);
  const change = useCallback((patch: Partial<BetsListOptions>) => {
    const { options: next, changed } = mergedBetsListOptions(latest.current, patch);
    if (!changed) return;
    latest.current = next;
    setOptions(next);
    saveBetsListOptions(next);
  }, []);
  return [options, change] as const;
}

function Chip({
  on,
  onClick,
  children,
  testId,
}: {
  on: boolean;
  onClick: () => void;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={on}
      data-testid={testId}
      onClick={onClick}
      style={{
        fontSize: 10,
        padding: '1px 6px',
        borderRadius: 10,
        border: '1px solid #57534e',
        background: on ? '#44403c' : 'transparent',
        color: '#e7e5e4',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}

function Section({
  id,
  title,
  collapsed,
  onToggle,
  onHide,
  children,
}: {
  id: SectionId;
  title: string;
  collapsed: boolean;
  onToggle: () => void;
  onHide: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <section data-testid={`bets-section-${id}`} data-collapsed={collapsed ? 'true' : 'false'} style={{ marginTop: 6 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 4, fontSize: 11, fontWeight: 600 }}>
        <span style={{ flex: 1 }}>{title}</span>
        <button type="button" data-testid="bets-section-toggle" onClick={onToggle} style={{ fontSize: 10 }}>
          {collapsed ? t('market.betsList.expand') : t('market.betsList.collapse')}
        </button>
        <button type="button" data-testid="bets-section-hide" onClick={onHide} style={{ fontSize: 10 }}>
          {t('market.betsList.hideSection')}
        </button>
      </div>
      {!collapsed && <div style={{ display: 'flex', flexDirection: 'column', gap: 2, marginTop: 2 }}>{children}</div>}
    </section>
  );
}

const Empty = ({ children }: { children: ReactNode }) => (
  <div data-testid="bets-empty" style={{ fontSize: 11, color: '#a8a29e', padding: '2px 4px' }}>
    {children}
  </div>
);

export function BetsSidePanel() {
  const { t } = useTranslation();
  const { currentMarket, unMatchedBets, matchedBets } = useMarketData();
  const { locationService } = useServices();
  const [options, changeOptions] = useBetsListOptions();
  const [columnsOpen, setColumnsOpen] = useState(false);
  const [lastColumnRefused, setLastColumnRefused] = useState(false);
  const [collapsed, setCollapsed] = useState<Record<SectionId, boolean>>({ unmatched: false, matched: false });
  const [hidden, setHidden] = useState<Record<SectionId, boolean>>({ unmatched: false, matched: false });

  const runners = (Array.isArray(currentMarket.runners) ? currentMarket.runners : []) as ListRunner[];
  const marketData = useMemo(() => ({ id: currentMarket.id }), [currentMarket.id]);

  // The lists are rebuilt only when what they draw changes, not on every book tick.
  const latest = useRef({ unMatchedBets, matchedBets, runners });
  latest.current = { unMatchedBets, matchedBets, runners };
  const unmatchedPrint = betsFingerprint(unMatchedBets);
  const matchedPrint = betsFingerprint(matchedBets);
  const inventoryPrint = runners
    .map(
      (r) =>
        `${String(r.selectionId ?? r.id)}:${String(r.runnerInventory?.yesShares)}:${String(r.runnerInventory?.noShares)}`,
    )
    .join('|');
  const unmatched = useMemo(() => shownBets(latest.current.unMatchedBets), [unmatchedPrint]);
  const matched = useMemo(
    () => shownMatchedBets(latest.current.matchedBets, latest.current.runners, options),
    [matchedPrint, inventoryPrint, options],
  );
  const groups = useMemo(
    () => (options.groupByRunner ? groupBetsByRunner(matched.bets, latest.current.runners) : null),
    [matched, options.groupByRunner, currentMarket.id],
  );

  const formatMoney = (value: number) => locationService.formatCurrency(value);
  const matchedRow = (bet: BetRecord) => (
    <BetsListRow key={`matchedBet-${betKey(bet)}`} bet={bet} columns={options.columns} formatMoney={formatMoney} />
  );

  const toggleColumn = (column: (typeof BETS_LIST_COLUMNS)[number]) => {
    const { columns, refused } = toggleBetsListColumn(options.columns, column);
    setLastColumnRefused(refused);
    if (!refused) changeOptions({ columns });
  };

  const hiddenSections = SECTION_IDS.filter((id) => hidden[id]);
  const titles: Record<SectionId, string> = {
    unmatched: t('market.betsList.unmatched'),
    matched: t('market.betsList.matched'),
  };
  const section = (id: SectionId, body: ReactNode) =>
    hidden[id] ? null : (
      <Section
        id={id}
        title={titles[id]}
        collapsed={collapsed[id]}
        onToggle={() => setCollapsed((c) => ({ ...c, [id]: !c[id] }))}
        onHide={() => setHidden((h) => ({ ...h, [id]: true }))}
      >
        {body}
      </Section>
    );

  return (
    <aside
      data-testid="bets-side-panel"
      style={{
        width: BETS_PANEL_CONTENT_WIDTH,
        flex: `0 0 ${BETS_PANEL_CONTENT_WIDTH}px`,
        overflowY: 'auto',
        fontSize: 11,
        paddingRight: 4,
        boxSizing: 'border-box',
      }}
    >
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 4 }}>
        <Chip on={options.notHedged} onClick={() => changeOptions({ notHedged: !options.notHedged })}>
          {t('market.betsList.notHedged')}
        </Chip>
        <Chip on={options.groupByRunner} onClick={() => changeOptions({ groupByRunner: !options.groupByRunner })}>
          {t('market.betsList.groupByRunner')}
        </Chip>
        <Chip on={options.hideMerges} onClick={() => changeOptions({ hideMerges: !options.hideMerges })}>
          {t('market.betsList.hideMerges')}
        </Chip>
        <Chip on={columnsOpen} testId="bets-columns" onClick={() => setColumnsOpen((open) => !open)}>
          {t('market.betsList.columns')}
        </Chip>
      </div>
      {columnsOpen && (
        <div data-testid="bets-column-chips" style={{ display: 'flex', flexWrap: 'wrap', gap: 4, marginTop: 4 }}>
          {BETS_LIST_COLUMNS.map((column) => (
            <Chip
              key={column}
              testId={`bets-column-${column}`}
              on={options.columns.includes(column)}
              onClick={() => toggleColumn(column)}
            >
              {t(`market.betsList.column.${column}`)}
            </Chip>
          ))}
          {lastColumnRefused && (
            <span role="status" style={{ color: '#fbbf24' }}>
              {t('market.betsList.lastColumn')}
            </span>
          )}
        </div>
      )}
      {hiddenSections.length > 0 && (
        <div style={{ display: 'flex', gap: 4, alignItems: 'center', marginTop: 4 }}>
          <span>{t('market.betsList.addBack')}</span>
          {hiddenSections.map((id) => (
            <button
              key={id}
              type="button"
              data-testid={`bets-section-add-${id}`}
              onClick={() => setHidden((h) => ({ ...h, [id]: false }))}
              style={{ fontSize: 10 }}
            >
              {titles[id]}
            </button>
          ))}
        </div>
      )}
      {section(
        'unmatched',
        unmatched.length === 0 ? (
          <Empty>{t('market.betsList.noUnmatched')}</Empty>
        ) : (
          unmatched.map((bet) => (
            <UnmatchedBetRow
              key={`unmatchedBet-${betKey(bet)}`}
              bet={bet}
              marketData={marketData}
              hideSide
              showDeleteInLine
              showDate
              hideBottom
            />
          ))
        ),
      )}
      {section(
        'matched',
        matched.empty === 'none' ? (
          <Empty>{t('market.betsList.noMatched')}</Empty>
        ) : matched.empty === 'noneMatch' ? (
          <Empty>{t('market.betsList.noneMatch')}</Empty>
        ) : groups ? (
          groups.map((group) => (
            <div key={`group-${group.selectionId}`} data-testid="bets-group">
              <div style={{ fontWeight: 600, marginTop: 2 }}>
                {group.runnerName ?? t('market.betsList.otherRunner')} ({group.bets.length})
              </div>
              {group.bets.map(matchedRow)}
            </div>
          ))
        ) : (
          matched.bets.map(matchedRow)
        ),
      )}
    </aside>
  );
}
