// Feeds the open charts windows from this window's market store: mounted
// once in every window that holds market streams.

import { useEffect, useRef } from 'react';

import { allWindowLabels, getCurrentWindow, invoke } from '../../shell/native';
import { useWindowEvent } from '../../shell/useWindowEvent';
import { CHARTS_CLOSING_EVENT } from '../../shell/windows/close-window';
import { useActiveMarketsStore } from '../../streams/intake/ActiveMarketsProvider';
import { tradedTotal } from '../../streams/traded/store';
import { CHART_SUBSCRIBE_EVENT, CHART_UNSUBSCRIBE_EVENT } from '../model/chart-events';
import { createChartFeeder, type ChartFeeder as Feeder } from '../model/feeder';
import { chartsWindowLabel } from '../openers';

export function ChartFeeder() {
  const store = useActiveMarketsStore();
  const storeRef = useRef(store);
  storeRef.current = store;
  const feederRef = useRef<Feeder | null>(null);

  useEffect(() => {
    const feeder = createChartFeeder({
      label: getCurrentWindow().label,
      chartsLabel: chartsWindowLabel,
      snapshot: () => storeRef.current.getSnapshot(),
      tradedTotal,
      emitToWindowIfOpen: (label, event, payload) => invoke('emit_to_window_if_open', { label, event, payload }),
      listWindows: allWindowLabels,
      now: () => Date.now(),
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    });
    feederRef.current = feeder;
    return () => {
      feederRef.current = null;
      feeder.dispose();
    };
  }, []);

  useWindowEvent(CHART_SUBSCRIBE_EVENT, (event) => feederRef.current?.subscribe(event.payload));
  useWindowEvent(CHART_UNSUBSCRIBE_EVENT, (event) => feederRef.current?.unsubscribe(event.payload));
  useWindowEvent(CHARTS_CLOSING_EVENT, (event) => feederRef.current?.windowClosing(event.payload));
  return null;
}
