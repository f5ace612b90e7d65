// What the status views share: the translator and language, a clock that
// ticks every second while a countdown shows, and each item's texts.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useRidivedazaStatus, type RidivedazaStatusValue } from './RidivedazaStatusProvider';
import {
  countdown,
  formatLocale,
  hasCountdown,
  itemTexts,
  TONE_COLOURS,
  toneOf,
  type FormatContext,
  type ItemTexts,
  type ToneColours,
} from './status-format';
import type { StatusItem, StatusTone } from './status-items';

/** Now, moving every second while `ticking`; the timer stops on unmount. */
export function useSecondClock(ticking: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking]);
  return now;
}

export function useFormatContext(ticking: boolean): FormatContext {
  const { t, i18n } = useTranslation();
  const now = useSecondClock(ticking);
  return { t: (key, values) => String(t(key, values ?? {})), now, locale: formatLocale(i18n?.language) };
}

export interface ShownItem {
  item: StatusItem;
  texts: ItemTexts;
  countdown: string | null;
}

export function useShownItem(item: StatusItem | undefined): ShownItem | null {
  const context = useFormatContext(!!item && hasCountdown(item));
  if (!item) return null;
  return { item, texts: itemTexts(item, context), countdown: countdown(item, context.now) };
}

export interface Lead extends ShownItem {
  status: RidivedazaStatusValue;
  tone: StatusTone;
  colours: ToneColours;
  /** How many other items are visible. */
  more: number;
}

/** The first visible item as the banners show it; null when there is none. */
export function useLeadItem(): Lead | null {
  const status = useRidivedazaStatus();
  const first = useShownItem(status?.visible[0]);
  if (!status || !first) return null;
  const tone = toneOf(first.item);
  return { ...first, status, tone, colours: TONE_COLOURS[tone], more: status.visible.length - 1 };
}
