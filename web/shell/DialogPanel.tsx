import type { CSSProperties, ElementType, HTMLAttributes, ReactNode } from 'react';

export interface DialogPanelProps extends Omit<HTMLAttributes<HTMLDivElement>, 'title'> {
  title?: ReactNode;
  titleAs?: ElementType;
  icon?: ReactNode;
  headerAside?: ReactNode;
  onClose?: () => void;
  closeLabel?: string;
  footer?: ReactNode;
  children?: ReactNode;
}

const header: CSSProperties = { height: 38, display: 'flex', alignItems: 'center', gap: 8, padding: '0 12px' };
const heading: CSSProperties = {
  flex: 1,
  margin: 0,
  fontSize: 14,
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  whiteSpace: 'nowrap',
};
const footerRow: CSSProperties = {
  display: 'flex',
  justifyContent: 'flex-end',
  gap: 8,
  borderTop: '1px solid #44403c',
  padding: 12,
};

/** The shared frame of titled dialogs. */
export function DialogPanel(props: DialogPanelProps) {
  const {
    title,
    titleAs: Title = 'h2',
    icon,
    headerAside,
    onClose,
    closeLabel = 'Close',
    footer,
    children,
    ...rest
  } = props;
  const hasHeader = title !== undefined || onClose !== undefined || headerAside !== undefined;
  return (
    <div
      {...rest}
      className={['t35', rest.className].filter(Boolean).join(' ')}
      style={{ display: 'flex', flexDirection: 'column', ...rest.style }}
    >
      {hasHeader && (
        <div data-testid="dialog-header" style={header}>
          {icon && <span style={{ width: 14, height: 14, display: 'inline-flex' }}>{icon}</span>}
          {title !== undefined && <Title style={heading}>{title}</Title>}
          {headerAside}
          {onClose && (
            <button type="button" className="ghost" aria-label={closeLabel} onClick={onClose}>
              {closeLabel}
            </button>
          )}
        </div>
      )}
      <div style={{ flex: 1, overflowY: 'auto' }}>{children}</div>
      {footer && <div style={footerRow}>{footer}</div>}
    </div>
  );
}
