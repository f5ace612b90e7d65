import type { CSSProperties, ReactNode } from 'react';

export interface TitledPanelProps {
  title?: ReactNode;
  children?: ReactNode;
  // Callers may pass through props meant for other panels; they are ignored.
  [other: string]: unknown;
}

const boxStyle: CSSProperties = {
  display: 'flex',
  flexDirection: 'column',
  borderRadius: 8,
  boxShadow: '0 2px 8px rgba(0, 0, 0, 0.35)',
  padding: 8,
  gap: 6,
};

const headingStyle: CSSProperties = {
  margin: 0,
  fontSize: 12,
  fontWeight: 700,
  color: '#fff',
};

/** A rounded, shadowed box with an optional small heading above its children. */
export function TitledPanel({ title, children }: TitledPanelProps): ReactNode {
  const hasTitle = title !== undefined && title !== null && title !== '' && title !== false;
  return (
    <div style={boxStyle}>
      {hasTitle ? <div style={headingStyle}>{title}</div> : null}
      {children}
    </div>
  );
}
