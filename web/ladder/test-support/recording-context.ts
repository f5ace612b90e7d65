// A 2D context that draws nothing and logs what it was asked to draw, with the
// state (fill, font, alpha, line width) each operation was drawn in.

import type { LadderContext } from '../ladder-paint';

export interface DrawOp {
  op: string;
  args: number[];
  text?: string;
  fillStyle: string;
  strokeStyle: string;
  font: string;
  globalAlpha: number;
  lineWidth: number;
}

export interface RecordingContext extends LadderContext {
  ops: DrawOp[];
  /** Drop the log (between paints). */
  reset(): void;
}

/** `charWidth` gives the context a `measureText` that makes every character that wide. */
export function makeRecordingContext({
  record = true,
  charWidth,
}: { record?: boolean; charWidth?: number } = {}): RecordingContext {
  const state = { fillStyle: '#000000', strokeStyle: '#000000', font: '10px sans-serif', globalAlpha: 1, lineWidth: 1 };
  const saved: (typeof state)[] = [];
  const ops: DrawOp[] = [];
  const log = (op: string, args: number[], text?: string) => {
    if (!record) return;
    const entry: DrawOp = { op, args, ...state };
    if (text !== undefined) entry.text = text;
    ops.push(entry);
  };
  const measure =
    charWidth === undefined ? {} : { measureText: (text: string) => ({ width: text.length * charWidth }) };
  return {
    ...measure,
    ops,
    reset: () => {
      ops.length = 0;
    },
    get fillStyle() {
      return state.fillStyle;
    },
    set fillStyle(v) {
      state.fillStyle = String(v);
    },
    get strokeStyle() {
      return state.strokeStyle;
    },
    set strokeStyle(v) {
      state.strokeStyle = String(v);
    },
    get font() {
      return state.font;
    },
    set font(v) {
      state.font = v;
    },
    get globalAlpha() {
      return state.globalAlpha;
    },
    set globalAlpha(v) {
      state.globalAlpha = v;
    },
    get lineWidth() {
      return state.lineWidth;
    },
    set lineWidth(v) {
      state.lineWidth = v;
    },
    textAlign: 'start',
    textBaseline: 'alphabetic',
    fillRect: (x, y, w, h) => log('fillRect', [x, y, w, h]),
    fillText: (text, x, y) => log('fillText', [x, y], text),
    beginPath: () => log('beginPath', []),
    moveTo: (x, y) => log('moveTo', [x, y]),
    lineTo: (x, y) => log('lineTo', [x, y]),
    closePath: () => log('closePath', []),
    rect: (x, y, w, h) => log('rect', [x, y, w, h]),
    fill: () => log('fill', []),
    stroke: () => log('stroke', []),
    clip: () => log('clip', []),
    save: () => {
      saved.push({ ...state });
      log('save', []);
    },
    restore: () => {
      Object.assign(state, saved.pop() ?? state);
      log('restore', []);
    },
  };
}
