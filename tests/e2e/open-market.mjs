// Opening a market the way a trader does on the home page: the event's row
// (a match) or box (an outright) on the navigator's board opens the event's
// markets dialog, and the market's row there opens its window (or focuses
// the one already open). The dialog stays open after a row opens; the helpers
// close it so the main window is back on its board.

import { byTestId as q } from './page.mjs';

// Which market to open: the event's id and whether the board lists it under
// "Matches" or "Futures", the dialog's group, and the row's label as the
// dialog shows it ("Match Odds" for a winner book of several markets or of
// two players, else the market's own short title).
//   { eventId: '90001', board: 'Matches', group: 'Moneyline / Match Odds', label: 'Match Odds' }

export const MONEYLINE = 'Moneyline / Match Odds';

/** A scenario event's market in its group, under its label; an outright's board is "Futures". */
export const navigatorMarket = (event, group, label, board = 'Matches') => ({
  eventId: String(event.id),
  board,
  group,
  label,
});

/** A match's winner book (three-way in football, the two players in tennis): one row for its markets. */
export const matchOdds = (event) => navigatorMarket(event, MONEYLINE, 'Match Odds');

/** An outright's winner book: one row for all its markets. */
export const outrightOdds = (event) => navigatorMarket(event, MONEYLINE, 'Match Odds', 'Futures');

const dialog = q('event-markets-dialog');
const boardItem = (eventId) => `document.querySelector('[data-testid=board] [data-event-id="${eventId}"]')`;
// A match row and a card are one button; an outright box opens from its body.
const boardOpener = (eventId) => `(${boardItem(eventId)}?.closest('button') ?? ${boardItem(eventId)}?.querySelector('.zv-future-body'))`;
const segment = (label) => `[...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent === '${label}')`;
const groupOf = (group) => `${dialog}?.querySelector('[data-testid=market-group][data-group="${group}"]')`;
const groupToggle = (group) => `${groupOf(group)}?.querySelector('button[aria-expanded]')`;

/** The page expression true once the market's event shows on the board (its "Matches" or "Futures" one). */
export const onBoard = ({ eventId }) => `${boardItem(eventId)} != null`;

/** The page expression of the market's row in the open dialog. */
export const marketRow = ({ group, label }) =>
  `[...(${groupOf(group)}?.querySelectorAll('[data-testid=market-row]') ?? [])]
    .find((row) => row.querySelector('span')?.textContent === ${JSON.stringify(label)})`;

/** Closes the event's markets dialog when one is open. */
export async function closeEventDialog(s) {
  await s.run(`${dialog}?.querySelector('button[title=Close]')?.click();`);
  await s.until(`${dialog} == null`, 'the event markets dialog to close');
}

/**
 * Shows the market's row: the board that lists its event, the event's dialog
 * from its row, the market's group opened. The caller is on the main window;
 * answers the row's page expression.
 */
export async function showMarketRow(s, market) {
  const { eventId, board = 'Matches', group, label } = market;
  await s.until(`${dialog} != null || ${segment(board)} != null`, `the "${board}" switch of the board`, 30000);
  if (await s.run(`return ${dialog} != null;`)) await closeEventDialog(s);
  if (await s.run(`return ${segment(board)}.getAttribute('aria-pressed') !== 'true';`)) await s.run(`${segment(board)}.click();`);
  // The board can redraw its rows just after the switch (a fresh read), so the
  // row is found and clicked in one step, and clicked again if no dialog came.
  const clickOpener = `(() => { const opener = ${boardOpener(eventId)}; if (!opener) return false;
    opener.scrollIntoView({ block: 'center' }); opener.click(); return true; })()`;
  for (let attempt = 1; ; attempt += 1) {
    await s.until(clickOpener, `the board row of event ${eventId}`, 30000);
    try {
      await s.until(`${groupOf(group)} != null`, `the "${group}" group in the dialog of event ${eventId}`, attempt < 3 ? 10000 : 30000);
      break;
    } catch (error) {
      if (attempt >= 3) throw error;
      if (await s.run(`return ${dialog} != null;`)) await closeEventDialog(s);
    }
  }
  if (await s.run(`return ${groupToggle(group)}.getAttribute('aria-expanded') !== 'true';`))
    await s.run(`${groupToggle(group)}.click();`);
  const row = marketRow(market);
  await s.until(`${row} != null`, `the "${label}" row of the "${group}" group`, 20000);
  await s.run(`${row}.scrollIntoView({ block: 'center' });`);
  return row;
}

/** Opens (or focuses) the market's window from its row in the event's dialog, then closes the dialog. */
export async function openMarketFromNavigator(s, market) {
  const row = await showMarketRow(s, market);
  await s.run(`${row}.click();`);
  await closeEventDialog(s);
}
