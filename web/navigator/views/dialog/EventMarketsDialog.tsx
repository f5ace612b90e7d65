// The event's dialog over the navigator: its header, then all its open
// markets by type. It stays open after a market opens.

import { useTranslation } from 'react-i18next';

import { useEventWatchlist } from '../../state/watchlist';
import { eventEndMs, eventStartMs } from '../../vocabulary/event-clock';
import { fieldsOf } from '../../vocabulary/records';
import { useModal } from '../../../shell/modal';
import { useCachedImage } from '../cached-image';
import { eventVolume, HOT_VOLUME, IMAGE_SIZES } from '../formats';
import { clockTime, isToday } from '../sizes';
import { EventMarketList } from './EventMarketList';
import { categoryLabel, moneyForm } from './market-group-pins';

import '../board.css';
import './dialog.css';

const longDate = new Intl.DateTimeFormat('en-US', {
  weekday: 'short',
  month: 'short',
  day: 'numeric',
  year: 'numeric',
});

/** "Today" or "Sat, Mar 7, 2026", then " · 14:05"; the end's date without a start; else nothing. */
export function dialogDate(event: unknown, today: string, now: number = Date.now()): string {
  const start = eventStartMs(event);
  if (start !== null) return `${isToday(start, now) ? today : longDate.format(start)} · ${clockTime(start)}`;
  const end = eventEndMs(event);
  return end !== null ? longDate.format(end) : '';
}

export function EventMarketsDialog({ event }: { event: unknown }) {
  const { t } = useTranslation();
  const { closeModal } = useModal();
  const { isWatched, toggleWatchlist } = useEventWatchlist();
  const fields = fieldsOf(event) ?? {};
  const image = useCachedImage(fields.image || fields.icon, IMAGE_SIZES.header);
  const date = dialogDate(event, t('shared.today'));
  const volume = eventVolume(event);
  const watched = isWatched(fields.id);
  const star = watched ? 'Remove from watchlist' : 'Add to watchlist';
  return (
    <div className="zv-dialog" data-testid="event-markets-dialog">
      <header className="zv-dialog-head handle">
        {image.src ? (
          <img className="zv-dialog-image" src={image.src} alt="" onError={image.onError} />
        ) : (
          <span className="zv-dialog-image" aria-hidden="true" />
        )}
        <span className="zv-dialog-titles">
          <span className="zv-dialog-category">
            {categoryLabel(event)}
            {date !== '' && ` · ${date}`}
          </span>
          <span className="zv-dialog-title">{typeof fields.title === 'string' ? fields.title : ''}</span>
        </span>
        {volume > 0 && (
          <span className={volume >= HOT_VOLUME ? 'zv-volume-hot' : 'zv-volume'}>{moneyForm(volume)}</span>
        )}
        <button
          type="button"
          className="zv-dialog-button"
          title={star}
          aria-label={star}
          onClick={() => toggleWatchlist(event)}
        >
          {watched ? '★' : '☆'}
        </button>
        <button type="button" className="zv-dialog-button" title="Close" aria-label="Close" onClick={closeModal}>
          ×
        </button>
      </header>
      <EventMarketList event={event} />
    </div>
  );
}
