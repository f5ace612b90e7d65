// One runner's frame in a market window: a header that names the runner and
// drags the frame to a new place among its neighbours, the runner's P&L, and
// its ladder. A plain frame; the full runner panel (stake row, orders and
// chart halves, runner menus) takes its place when it lands.

import type { ReactNode } from 'react';

import { Draggable } from '@hello-pangea/dnd';

import { activeLadderColumnCount, singleLadderWidth } from '../../shell/windows/widths';
import { useLadderEnvironment } from './ladder-environment';

export interface RemainingRunner {
  id: string;
  runnerName: string;
}

export interface RunnerLadderPanelProps {
  selectionId: string;
  marketId: string;
  eventName?: string;
  marketName?: string;
  runnerName?: string;
  winningStatus?: string;
  tradeNet?: number;
  ifLosesPnl?: number | null;
  marketSelectedBetStakeId?: unknown;
  marketSelectedBetStake?: unknown;
  setSelectedBetStake?: (stake: unknown) => void;
  whatIfStore?: unknown;
  runnerPnL?: number;
  removeRunner?: (selectionId: string) => void;
  displayedRunnerIdsLength: number;
  draggableId: string;
  index: number;
  remainingRunners?: readonly RemainingRunner[];
  onAddRunner?: (selectionId: string) => void;
  onWindowResize?: (ladderCount: number) => void;
  onReplaceRunner?: (selectionId: string, replacementId: string) => void;
  runnerWidthOverride?: number;
  children?: ReactNode;
}

const HEADER_HEIGHT = 24;
const STATUS_COLOURS: Record<string, string> = { WINNER: '#166534', LOSER: '#991b1b', REMOVED: '#991b1b' };

const pnlColour = (value: number) => (value > 0 ? '#4ade80' : value < 0 ? '#f87171' : '#a8a29e');
const money = (value: number) => `${value < 0 ? '-' : ''}$${Math.abs(value).toFixed(2)}`;

export function RunnerLadderPanel({
  selectionId,
  runnerName,
  winningStatus,
  ifLosesPnl,
  runnerPnL = 0,
  removeRunner,
  displayedRunnerIdsLength,
  draggableId,
  index,
  remainingRunners = [],
  onAddRunner,
  runnerWidthOverride,
  children,
}: RunnerLadderPanelProps) {
  const { settings } = useLadderEnvironment();
  const rowWidth = (settings.marketGlobal as { ladderRowWidth?: unknown } | undefined)?.ladderRowWidth;
  const width =
    typeof runnerWidthOverride === 'number' && runnerWidthOverride > 0
      ? runnerWidthOverride
      : singleLadderWidth(rowWidth, activeLadderColumnCount(settings as Parameters<typeof activeLadderColumnCount>[0]));
  const status = typeof winningStatus === 'string' && STATUS_COLOURS[winningStatus] ? winningStatus : null;
  const name = runnerName ?? selectionId;

  return (
    <Draggable draggableId={draggableId} index={index}>
      {(drag) => (
        <div
          ref={drag.innerRef}
          {...drag.draggableProps}
          data-testid="market-ladder"
          data-selection-id={selectionId}
          style={{
            ...drag.draggableProps.style,
            width,
            flex: '0 0 auto',
            boxSizing: 'border-box',
            border: '1px solid rgba(255, 255, 255, 0.15)',
            background: '#0c0a09',
          }}
        >
          <div
            {...drag.dragHandleProps}
            data-testid="runner-header"
            style={{
              height: HEADER_HEIGHT,
              display: 'flex',
              alignItems: 'center',
              gap: 4,
              padding: '0 4px',
              fontSize: 12,
              background: status ? STATUS_COLOURS[status] : '#101010',
              cursor: 'grab',
              userSelect: 'none',
            }}
          >
            <span style={{ flex: 1, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
              {status ? `[${status}] ${name}` : name}
            </span>
            {remainingRunners.length > 0 && onAddRunner && (
              <select
                data-testid="runner-add"
                title="Add Runner"
                value=""
                onChange={(e) => e.target.value && onAddRunner(e.target.value)}
                style={{ width: 22, fontSize: 11 }}
              >
                <option value="">+</option>
                {remainingRunners.map((r) => (
                  <option key={r.id} value={r.id}>
                    {r.runnerName}
                  </option>
                ))}
              </select>
            )}
            {displayedRunnerIdsLength > 1 && removeRunner && (
              <button
                type="button"
                data-testid="runner-remove"
                title="Remove Runner"
                onClick={() => removeRunner(selectionId)}
                style={{ fontSize: 11, lineHeight: 1, padding: '1px 4px' }}
              >
                ×
              </button>
            )}
          </div>
          <div
            data-testid="runner-pnl"
            style={{ display: 'flex', justifyContent: 'space-between', fontSize: 11, padding: '1px 4px' }}
          >
            <span style={{ color: pnlColour(runnerPnL) }}>{money(runnerPnL)}</span>
            {typeof ifLosesPnl === 'number' && ifLosesPnl !== 0 && (
              <span data-testid="runner-if-loses" style={{ color: pnlColour(ifLosesPnl) }}>
                {money(ifLosesPnl)}
              </span>
            )}
          </div>
          {children}
        </div>
      )}
    </Draggable>
  );
}
