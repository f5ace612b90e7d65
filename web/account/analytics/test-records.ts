// Statement records for the analytics tests, built the way the archive builds
// them from data-API activity rows; each gets its own hash and market unless
// the row names one.

import { toStatementBet, type StatementBet } from '../statement/statement-bet';

let seq = 0;

export function statementRecord(row: Record<string, unknown>, at = '2024-05-10T12:00:00Z'): StatementBet {
  seq += 1;
  const built = toStatementBet(
    { timestamp: Date.parse(at) / 1000, transactionHash: `0x${seq.toString(16)}`, conditionId: `m${seq}`, ...row },
    'acct',
  );
  if (!built) throw new Error('fixture row has no time');
  return built;
}
