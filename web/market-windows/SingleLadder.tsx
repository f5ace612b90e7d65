// The single-ladder window: one runner's panel and ladder, undocked from a
// market window. Its label names the market and the runner.

import { DragDropContext, Droppable } from '@hello-pangea/dnd';
import { useEffect, useState } from 'react';

import { underLadderHeight } from '../ladder/panel/panel-rules';
import { RunnerLadder } from '../ladder/views/RunnerLadder';
import { LadderEnvironmentContext } from '../ladder/views/ladder-environment';
import { RunnerLadderPanel } from '../ladder/views/RunnerLadderPanel';
import { useMainWindow } from '../shell/main-window';
import { useWindowLadderEnvironment } from './MarketViewRoute';
import { useMarketData } from './MarketProvider';
import { parseSingleLadderLabel } from './single-ladder-rules';

export const SINGLE_LADDER_DROPPABLE_ID = 'single-ladder-droppable';
const CENTRE_AFTER_MS = 1_000;

const textOf = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const fieldsOf = (v: unknown) =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : undefined;

export function SingleLadder() {
  const { currentWindow } = useMainWindow();
  const target = parseSingleLadderLabel(currentWindow);
  const env = useWindowLadderEnvironment();
  const { currentMarket, marketWithRunnersAsObjs } = useMarketData();
  const runner = target ? marketWithRunnersAsObjs[target.selectionId] : undefined;
  const [shouldCenter, setShouldCenter] = useState(false);
  const ready = Boolean(env && runner);
  useEffect(() => {
    // The ladder centres once, when its prices have had a moment to arrive.
    if (!ready) return undefined;
    const timer = setTimeout(() => setShouldCenter(true), CENTRE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [ready]);

  if (!target || !env || !runner) {
    return (
      <main data-testid="single-ladder" style={{ color: '#e7e5e4', padding: 8 }}>
        Loading runner
      </main>
    );
  }
  const tickSize = runner.tickSize;
  return (
    <main data-testid="single-ladder" style={{ color: '#e7e5e4', fontFamily: 'system-ui, sans-serif' }}>
      <LadderEnvironmentContext.Provider value={env}>
        <DragDropContext onDragEnd={() => undefined}>
          <Droppable droppableId={SINGLE_LADDER_DROPPABLE_ID} isDropDisabled>
            {(drop) => (
              <div ref={drop.innerRef} {...drop.droppableProps}>
                <RunnerLadderPanel
                  draggableId={target.selectionId}
                  index={0}
                  selectionId={target.selectionId}
                  marketId={env.market.marketId}
                  eventName={textOf(fieldsOf(currentMarket.event)?.name)}
                  marketName={textOf(currentMarket.marketName) ?? textOf(currentMarket.name)}
                  runnerName={textOf(runner.runnerName) ?? textOf(runner.name)}
                  winningStatus={textOf(runner.status)}
                  displayedRunnerIdsLength={1}
                  isSingleLadder
                >
                  <RunnerLadder
                    selectionId={target.selectionId}
                    runnerTickSize={typeof tickSize === 'number' ? tickSize : undefined}
                    shouldCenter={shouldCenter}
                    setShouldCenter={setShouldCenter}
                    height={Math.max(200, window.innerHeight - 120 - underLadderHeight(env.settings, env.isMainWindow))}
                  />
                </RunnerLadderPanel>
                {drop.placeholder}
              </div>
            )}
          </Droppable>
        </DragDropContext>
      </LadderEnvironmentContext.Provider>
    </main>
  );
}
