// The mapping from exchange events to the sports-widget service's matches,
// read once per sign-in from the maker's live-score feed. The market windows
// offer the stats window for an event that has one.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

import { radarMappingsOf, readsRadarMappings, type RadarData, type RadarMapping } from '../radar-mappings';

export interface RadarMappingsValue {
  radarData: RadarData;
  getRadarDataForEvent: (eventId: unknown) => RadarMapping | null;
}

const EMPTY: RadarMappingsValue = Object.freeze({
  radarData: Object.freeze({}),
  getRadarDataForEvent: () => null,
});

const RadarMappingsContext = createContext<RadarMappingsValue>(EMPTY);
RadarMappingsContext.displayName = 'RadarMappingsContext';

/** The mappings; outside the provider an empty table whose lookup gives null. */
export const useRadarMappings = (): RadarMappingsValue => useContext(RadarMappingsContext);

export type MappingRead = (url: string) => Promise<{ status: number; data: unknown }>;

export interface RadarMappingsInputs {
  signedIn: boolean;
  label: string;
  url: string;
  read: MappingRead;
  log?: (message: string, detail: unknown) => void;
}

export function RadarMappingsStore({
  signedIn,
  label,
  url,
  read,
  log = console.error,
  children,
}: RadarMappingsInputs & { children?: ReactNode }) {
  const [radarData, setRadarData] = useState<RadarData>(EMPTY.radarData);

  useEffect(() => {
    if (!signedIn || !readsRadarMappings(label)) return;
    let current = true;
    void (async () => {
      try {
        const answer = await read(url);
        if (!current) return;
        if (answer.status !== 200) {
          log('Error fetching radar mappings: Status', answer.status);
          return;
        }
        setRadarData(radarMappingsOf(answer.data));
      } catch (error) {
        if (current) log('Error fetching radar mappings:', error);
      }
    })();
    return () => {
      current = false;
    };
    // The read runs again on every change of the sign-in state.
  }, [signedIn, label, url, read, log]);

  const getRadarDataForEvent = useCallback(
    (eventId: unknown): RadarMapping | null => {
      if (typeof eventId !== 'string' && typeof eventId !== 'number') return null;
      const key = String(eventId);
      return Object.hasOwn(radarData, key) ? radarData[key]! : null;
    },
    [radarData],
  );
  const value = useMemo(() => ({ radarData, getRadarDataForEvent }), [radarData, getRadarDataForEvent]);
  return <RadarMappingsContext.Provider value={value}>{children}</RadarMappingsContext.Provider>;
}
