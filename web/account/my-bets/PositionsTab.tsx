import { FiAlertTriangle, FiBriefcase } from 'react-icons/fi';

import { PositionCard } from './cards';
import { EmptyState, LoadingState, SectionHeader } from '../pieces';
import type { CardTarget } from './rules';

type Fields = Record<string, unknown>;

export interface PositionsTabProps {
  /** The shown positions; none while the first read is under way. */
  positions: Fields[] | null;
  error: string | null;
  onOpen: (target: CardTarget | null) => void;
}

export function PositionsTab({ positions, error, onOpen }: PositionsTabProps) {
  if (positions === null) return <LoadingState label="Loading positions…" />;
  if (positions.length === 0 && error)
    return <EmptyState icon={FiAlertTriangle} title="Couldn't load positions" hint={error} />;
  if (positions.length === 0)
    return <EmptyState icon={FiBriefcase} title="No open positions" hint="Active trades will show up here." />;
  return (
    <section data-testid="positions-tab">
      <SectionHeader title="Active markets you have positions in" />
      <div className="zv-mb-cards">
        {positions.map((position, i) => (
          <PositionCard key={`${String(position.asset ?? '')}:${i}`} position={position} onOpen={onOpen} />
        ))}
      </div>
    </section>
  );
}
