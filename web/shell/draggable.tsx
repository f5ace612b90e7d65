import { useRef, useState, type PointerEvent, type ReactNode } from 'react';

/** Moves its content while dragged by an element inside it that matches `handle`. */
export function Draggable({ handle, children }: { handle: string; children?: ReactNode }) {
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ pointer: number; x: number; y: number } | null>(null);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    const target = e.target as Element | null;
    const grip = target?.closest?.(handle);
    if (!grip || !e.currentTarget.contains(grip)) return;
    drag.current = { pointer: e.pointerId, x: e.clientX - offset.x, y: e.clientY - offset.y };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    setOffset({ x: e.clientX - d.x, y: e.clientY - d.y });
  };
  const onPointerUp = () => {
    drag.current = null;
  };
  return (
    <div
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      style={{ transform: `translate(${offset.x}px, ${offset.y}px)` }}
    >
      {children}
    </div>
  );
}
