import type { CSSProperties } from 'react';

/** The application's mark. */
export function Logo({ size = 48, style }: { size?: number; style?: CSSProperties }) {
  return (
    <svg width={size} height={size} viewBox="0 0 48 48" role="img" aria-label="Zentavrill Ridivedaza" style={style}>
      <rect x="2" y="2" width="44" height="44" rx="10" fill="#1c1917" stroke="#f59e0b" strokeWidth="3" />
      <path
        d="M14 15h20L14 33h20"
        fill="none"
        stroke="#f59e0b"
        strokeWidth="4"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
