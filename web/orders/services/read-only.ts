// The stand-ins the services context offers while nobody is signed in or the
// trading part is still loading: every bet operation says why nothing
// happens and sends nothing; the sound service plays nothing.

import { LOADING_TEXT, SIGNED_OUT_TEXT } from '../bet-service/texts';

export type InfoNotice = (text: string) => void;

export function readOnlyBetService(reason: string, info: InfoNotice) {
  const tell = () => {
    try {
      info(reason);
    } catch {
      // a notice that cannot be shown changes nothing: nothing was sent
    }
  };
  const nothing = async (): Promise<null> => {
    tell();
    return null;
  };
  const emptyNow = (): never[] => {
    tell();
    return [];
  };
  return Object.freeze({
    isReadOnly: true as const,
    reason,
    placeBet: nothing,
    placeHedge: nothing,
    replaceBet: nothing,
    updateBet: nothing,
    cancelBet: async (): Promise<never[]> => {
      tell();
      return [];
    },
    cancelPendingBetsStream: emptyNow,
    updatePendingBetsStream: emptyNow,
    placeMarketSuspendedBet: emptyNow,
    warmOrderPlacement: () => undefined,
  });
}

export type ReadOnlyBetService = ReturnType<typeof readOnlyBetService>;

export const signedOutBetService = (info: InfoNotice) => readOnlyBetService(SIGNED_OUT_TEXT, info);
export const loadingBetService = (info: InfoNotice) => readOnlyBetService(LOADING_TEXT, info);

const quiet = () => undefined;

export const silentSoundService = Object.freeze({
  play: quiet,
  marketSuspended: quiet,
  marketCloses: quiet,
  beforeMarketGoesLive: quiet,
  marketGoesLive: quiet,
  betIsPlaced: quiet,
  betIsCancelled: quiet,
  betIsMatched: quiet,
  betIsPartiallyMatched: quiet,
});
