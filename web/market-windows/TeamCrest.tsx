// A team's crest beside the football score; its name when there is no image
// (or it fails to load), unless the name is already shown beside it.

import { useState } from 'react';

import { useBadgeImage } from './badge-image';

export function TeamCrest({
  src,
  name,
  nameShown,
}: {
  /** The badge proxy's address of the team logo. */
  src: string | null | undefined;
  name: string;
  nameShown: boolean;
}) {
  const image = useBadgeImage(src);
  const [failed, setFailed] = useState<string | null>(null);
  if (!image || failed === image) return nameShown ? null : <span data-part="team-name">{name}</span>;
  return (
    <img
      data-part="team-crest"
      src={image}
      alt={name}
      title={name}
      loading="lazy"
      width={22}
      height={22}
      style={{ borderRadius: '50%', objectFit: 'cover' }}
      onError={() => setFailed(image)}
    />
  );
}
