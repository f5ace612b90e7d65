// One modal slot per window. Opening another modal replaces the first.
import { useCallback, useMemo, useRef, useState, type ComponentType, type ReactNode } from 'react';

import { Dialog, DialogPanel } from '@headlessui/react';
import Draggable from 'react-draggable';
import { requiredContext } from './required-context';

type AnyComponent = ComponentType<Record<string, unknown>>;

export interface ModalState {
  isOpen: boolean;
  Component: AnyComponent;
  componentProps: Record<string, unknown>;
  blurBackground: boolean;
}

export interface OpenModalRequest<P extends object> {
  Component: ComponentType<P>;
  componentProps?: P;
  blurBackground?: boolean;
}

export interface ModalValue extends ModalState {
  openModal: <P extends object>(request: OpenModalRequest<P>) => void;
  closeModal: () => void;
}

const Empty: AnyComponent = () => null;

export const [ModalContext, useModal] = requiredContext<ModalValue>(
  'ModalContext',
  'useModal must be used within a ModalProvider',
);

export function ModalProvider({ children }: { children?: ReactNode }) {
  const [state, setState] = useState<ModalState>({
    isOpen: false,
    Component: Empty,
    componentProps: {},
    blurBackground: true,
  });
  const openModal = useCallback(<P extends object>(request: OpenModalRequest<P>) => {
    setState({
      isOpen: true,
      Component: request.Component as unknown as AnyComponent,
      componentProps: (request.componentProps ?? {}) as Record<string, unknown>,
      blurBackground: request.blurBackground ?? true,
    });
  }, []);
  // The dimming choice survives closing.
  const closeModal = useCallback(() => {
    setState((s) => ({ ...s, isOpen: false, Component: Empty, componentProps: {} }));
  }, []);
  const value = useMemo(() => ({ ...state, openModal, closeModal }), [state, openModal, closeModal]);
  return <ModalContext.Provider value={value}>{children}</ModalContext.Provider>;
}

/** Top of the modal's scroll area: the title bar above it stays usable. */
export const MODAL_TOP_OFFSET = 48;

export function ModalHost() {
  const { isOpen, Component, componentProps, blurBackground, closeModal } = useModal();
  const dragged = useRef<HTMLDivElement>(null);

  // The dialog closes on Escape and on a press outside its panel.
  return (
    <Dialog open={isOpen} onClose={closeModal}>
      {blurBackground && (
        <div
          data-testid="modal-backdrop"
          style={{ position: 'fixed', inset: 0, background: 'rgba(0, 0, 0, 0.4)', pointerEvents: 'none', zIndex: 950 }}
        />
      )}
      <div
        data-testid="modal-scroll"
        style={{
          position: 'fixed',
          top: MODAL_TOP_OFFSET,
          left: 0,
          right: 0,
          bottom: 0,
          overflowY: 'auto',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          pointerEvents: 'none',
          zIndex: 951,
        }}
      >
        <DialogPanel style={{ pointerEvents: 'auto' }}>
          <Draggable handle=".handle" nodeRef={dragged}>
            <div ref={dragged}>
              <Component {...componentProps} />
            </div>
          </Draggable>
        </DialogPanel>
      </div>
    </Dialog>
  );
}
