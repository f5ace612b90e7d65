// A team's crest in the football panel: a flag as a small bordered rectangle,
// any other image as a square, and a built-in emblem when there is no image
// or it fails to load.

import { useState } from 'react';

import { useBadgeImage } from '../../../market-windows/badge-image';

const isFlag = (address: string) => /country-flags/i.test(address);

function FallbackEmblem({ name }: { name: string }) {
  return (
    <svg data-part="team-emblem" viewBox="0 0 16 18" width={16} height={18} style={{ opacity: 0.55 }} aria-label={name}>
      <path d="M8 1 L15 3.5 V9 C15 13 12 16 8 17 C4 16 1 13 1 9 V3.5 Z" fill="#1e3a8a" />
      <path d="M8 1 L15 3.5 V9 C15 13 12 16 8 17 Z" fill="#b91c1c" />
      <rect x={1} y={7.5} width={14} height={3} fill="#f5f5f4" />
    </svg>
  );
}

export function TeamEmblem({ src, name }: { src: string | null | undefined; name: string }) {
  const address = src ?? '';
  const image = useBadgeImage(src);
  const [failed, setFailed] = useState<string | null>(null);
  if (!image || failed === image) return <FallbackEmblem name={name} />;
  const flag = isFlag(address);
  return (
    <img
      data-part="team-crest"
      data-shape={flag ? 'flag' : 'square'}
      src={image}
      alt={name}
      title={name}
      width={flag ? 22 : 16}
      height={flag ? 15 : 16}
      style={flag ? { border: '1px solid rgba(255,255,255,0.35)', objectFit: 'cover' } : { objectFit: 'contain' }}
      onError={() => setFailed(image)}
    />
  );
}
