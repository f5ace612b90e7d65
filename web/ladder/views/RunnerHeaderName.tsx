// The runner's name in its panel header. Outside the main window the name
// opens a menu of the market's runners with their last prices, so the trader
// can swap the panel to another runner (or open that runner's own window).

import { lastPriceColour, shortTennisName } from '../panel/panel-rules';
import { displayOddsWithType } from '../price-format';
import { LadderMenu, LadderMenuItem } from './LadderMenu';

export interface RunnerMenuEntry {
  selectionId: string;
  runnerName: string;
  lastPrice?: number | undefined;
}

export interface RunnerHeaderNameProps {
  /** The header's text ("[STATUS] name"). */
  runnerName: string;
  winningStatus?: string | undefined;
  currentSelectionId: string;
  /** Swaps this panel to another runner; without it a chosen runner opens in its own window. */
  onReplaceRunner?: ((replacementId: string) => void) | undefined;
  onOpenRunner?: ((selectionId: string) => void) | undefined;
  /** The market's runners, read when the menu opens; without it the name is plain text. */
  readRunners?: (() => readonly RunnerMenuEntry[]) | undefined;
  displayType?: string;
  tennis?: boolean;
}

const nameStyle = {
  flex: 1,
  minWidth: 0,
  whiteSpace: 'nowrap',
  overflow: 'hidden',
  textOverflow: 'ellipsis',
} as const;

export function RunnerHeaderName({
  runnerName,
  currentSelectionId,
  onReplaceRunner,
  onOpenRunner,
  readRunners,
  displayType = 'cents',
  tennis = false,
}: RunnerHeaderNameProps) {
  if (!readRunners) {
    return (
      <span data-testid="runner-name" style={nameStyle}>
        {runnerName}
      </span>
    );
  }
  const choose = (selectionId: string) => {
    if (selectionId === currentSelectionId) return;
    if (onReplaceRunner) onReplaceRunner(selectionId);
    else onOpenRunner?.(selectionId);
  };
  return (
    <span style={{ ...nameStyle, display: 'flex' }}>
      <LadderMenu
        testId="runner-name"
        menuTestId="runner-menu"
        trigger={runnerName}
        triggerStyle={{
          ...nameStyle,
          background: 'transparent',
          border: 'none',
          color: 'inherit',
          font: 'inherit',
          padding: 0,
          textAlign: 'left',
          cursor: 'pointer',
        }}
      >
        {() =>
          readRunners().map((entry) => {
            const colour = lastPriceColour(entry.lastPrice);
            const price =
              entry.lastPrice !== undefined && colour !== null ? displayOddsWithType(entry.lastPrice, displayType) : '';
            return (
              <LadderMenuItem
                key={entry.selectionId}
                testId="runner-menu-item"
                active={entry.selectionId === currentSelectionId}
                onClick={() => choose(entry.selectionId)}
              >
                <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis' }}>
                  {tennis ? shortTennisName(entry.runnerName) : entry.runnerName}
                </span>
                {price && <span style={{ color: colour ?? undefined }}>{price}</span>}
              </LadderMenuItem>
            );
          })
        }
      </LadderMenu>
    </span>
  );
}
