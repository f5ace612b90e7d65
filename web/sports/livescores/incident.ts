// How an incident of a live-score entry is marked: colour, corner, icon and
// its text. The text is shown as text, never as markup: player names come
// from outside.

import type { LiveScoreIncident, LiveScorePlayer } from './types';

export type IncidentColour = 'yellow' | 'red' | 'white' | 'orange' | 'green';
export type IncidentCorner = 'top-right' | 'top-left' | 'bottom-right';
export type IncidentIcon = 'card' | 'var' | 'ball' | 'missed-penalty' | 'injury' | 'substitution';

export interface IncidentDisplay {
  colour: IncidentColour | null;
  corner: IncidentCorner | null;
  icon: IncidentIcon | null;
  /** Empty for the marks that carry no text. */
  text: string;
  incident: LiveScoreIncident;
}

const nameOf = (player: LiveScorePlayer | null | undefined): string =>
  typeof player?.name === 'string' ? player.name : '';

export function describeIncident(incident: LiveScoreIncident | null | undefined): IncidentDisplay | null {
  if (!incident || typeof incident !== 'object') return null;
  const time = typeof incident.time === 'number' || typeof incident.time === 'string' ? String(incident.time) : '';
  const head = `${time}"\n`;
  const player = nameOf(incident.player);
  const mark = (
    colour: IncidentColour | null,
    corner: IncidentCorner | null,
    icon: IncidentIcon | null,
    body: string | null,
  ): IncidentDisplay => ({ colour, corner, icon, text: body === null ? '' : head + body, incident });
  const card = (label: string) =>
    `${label}${player ? `: ${player}` : ''}\nReason: ${typeof incident.reason === 'string' ? incident.reason : ''}`;

  switch (incident.incidentType) {
    case 'card':
      if (incident.incidentClass === 'yellow') return mark('yellow', 'top-right', 'card', card('Yellow card'));
      if (incident.incidentClass === 'red') return mark('red', 'top-right', 'card', card('Red card'));
      return null;
    case 'varDecision':
      if (incident.incidentClass === 'cardUpgrade') return mark(null, null, 'var', null);
      if (incident.incidentClass === 'goalAwarded') return mark('white', null, 'var', null);
      if (incident.incidentClass === 'penaltyNotAwarded') return mark('orange', 'top-left', 'var', null);
      return null;
    case 'goal': {
      if (incident.incidentClass === 'regular') {
        const assist = nameOf(incident.assists?.[0]);
        return mark('green', 'top-left', 'ball', `GOAL! ${player}\n${assist ? `Assist: ${assist}` : ''}`);
      }
      if (incident.incidentClass === 'ownGoal') return mark('red', 'top-left', 'ball', `Own Goal! ${player}`);
      if (incident.incidentClass === 'penalty') return mark('green', 'top-left', 'ball', `Penalty! ${player}\n`);
      return null;
    }
    case 'inGamePenalty':
      if (incident.incidentClass === 'missed')
        return mark('red', 'top-left', 'missed-penalty', `Missed Penalty! ${player}\n`);
      return null;
    case 'period':
      return { colour: null, corner: null, icon: null, text: '', incident };
    case 'injuryTime':
      return mark('red', 'bottom-right', 'injury', `Injury${player ? `: ${player}` : ''}`);
    case 'substitution':
      return mark(
        'white',
        'bottom-right',
        'substitution',
        `Substitution: ${nameOf(incident.playerIn)} 🟢, ${nameOf(incident.playerOut)} ❌`,
      );
    default:
      return null;
  }
}
