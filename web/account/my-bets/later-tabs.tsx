// The History tab until its own view arrives: it is mounted in its place, so
// the strip, the default tab and the navigation states already lead to it.

import { FiClock } from 'react-icons/fi';

import { EmptyState } from '../pieces';

export function HistoryLater() {
  return (
    <section data-testid="history-tab">
      <EmptyState icon={FiClock} title="History" hint="Your account activity will show here." />
    </section>
  );
}
