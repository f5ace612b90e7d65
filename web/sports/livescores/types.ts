// A live-score entry as its readers see it, and the one passed between windows.

export interface LiveScoreSide {
  score?: number | string;
  name?: string;
  abbreviation?: string;
}

export interface LiveScorePlayer {
  name?: string;
}

export interface LiveScoreIncident {
  incidentType?: string;
  incidentClass?: string;
  time?: number | string;
  isHome?: boolean;
  player?: LiveScorePlayer | null;
  reason?: string;
  assists?: LiveScorePlayer[] | null;
  playerIn?: LiveScorePlayer | null;
  playerOut?: LiveScorePlayer | null;
}

export interface LiveScoreEntry {
  dataSource?: {
    status?: string;
    inPlayMatchStatus?: string;
    elapsedRegularTime?: number | string;
    elapsedAddedTime?: number | string;
    score?: { home?: LiveScoreSide; away?: LiveScoreSide };
    updateDetails?: LiveScoreIncident[];
    /** A tennis entry's score, in the live-score values form. */
    values?: unknown;
  };
}

export type LiveScoresData = Readonly<Record<string, LiveScoreEntry>>;

export interface LivescoreSync {
  eventId: string;
  livescore: LiveScoreEntry;
}
