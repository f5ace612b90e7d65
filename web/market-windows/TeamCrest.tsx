// A team's crest beside the football score; its name when there is no image
// (or it fails to load), unless the name is already shown beside it.

import { useState } from 'react';

export function TeamCrest({
  src,
  name,
  nameShown,
}: {
  src: string | null | undefined;
  name: string;
  nameShown: boolean;
}) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || failed === src) return nameShown ? null : <span data-part="team-name">{name}</span>;
  return (
    <img
      data-part="team-crest"
      src={src}
      alt={name}
      title={name}
      loading="lazy"
      width={22}
      height={22}
      style={{ borderRadius: '50%', objectFit: 'cover' }}
      onError={() => setFailed(src)}
    />
  );
}
