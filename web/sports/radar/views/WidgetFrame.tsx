// One sports widget in its own sandboxed frame, as high as the frame last
// reported (120 to 4,000 px). Only this frame's own height message counts.

import { useEffect, useRef, useState } from 'react';

import { frameHeightOf, frameUrl, MIN_FRAME_HEIGHT, type WidgetConfig } from '../layouts';

export interface WidgetFrameProps {
  widgetConfig?: WidgetConfig;
  matchId?: string;
  uniqueTournamentId?: string;
  seasonId?: string;
  sportId?: string;
  language?: string;
}

export function WidgetFrame({
  widgetConfig = 'match.matchList',
  matchId,
  uniqueTournamentId,
  seasonId,
  sportId,
  language = 'en',
}: WidgetFrameProps) {
  const src = frameUrl(widgetConfig, { matchId, uniqueTournamentId, seasonId, sportId, language });
  const frame = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState(MIN_FRAME_HEIGHT);
  const [heightOf, setHeightOf] = useState(src);
  if (heightOf !== src) {
    setHeightOf(src);
    setHeight(MIN_FRAME_HEIGHT);
  }

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      if (!own || event.source !== own) return;
      const next = frameHeightOf(event.data);
      if (next !== null) setHeight(next);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);

  return (
    <iframe
      ref={frame}
      src={src}
      sandbox="allow-scripts"
      title="Match statistics"
      scrolling="no"
      data-widget={typeof widgetConfig === 'string' ? widgetConfig : widgetConfig.name}
      style={{ display: 'block', width: '100%', height, border: 'none', background: '#080808' }}
    />
  );
}
