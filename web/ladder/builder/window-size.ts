// The designer needs room for the board and the settings pane side by side, so
// it widens a narrow window while it is open and gives the trader their own
// size back when it closes, unless they resized the window themselves meanwhile.

export const BUILDER_MIN_WIDTH = 680;
export const BUILDER_MIN_HEIGHT = 650;
export const APP_MIN_WIDTH = 380;
export const APP_MIN_HEIGHT = 650;
/** How far the width may drift from the widened width and still count as untouched. */
const UNTOUCHED_SLACK = 2;

export interface Size {
  width: number;
  height: number;
}

/** The window calls the designer makes: sizes come back physical, and are set logical. */
export interface BuilderWindow {
  innerSize(): Promise<Size>;
  scaleFactor(): Promise<number>;
  setSize(value: Size): Promise<void>;
  setMinSize(value: Size | null): Promise<void>;
}

async function logicalInnerSize(win: BuilderWindow): Promise<Size> {
  const [size, scale] = await Promise.all([win.innerSize(), win.scaleFactor()]);
  const factor = Number.isFinite(scale) && scale > 0 ? scale : 1;
  return { width: size.width / factor, height: size.height / factor };
}

const ignore = async (step: () => Promise<unknown>): Promise<void> => {
  try {
    await step();
  } catch {
    // A window that refuses a size keeps its own; the page works at any size.
  }
};

/**
 * Widens the window for the designer and returns the undo, to run when the
 * page goes. The undo waits for the widening to finish, so a page left at once
 * still puts the window back. No step ever throws.
 */
export function enterBuilderWindow(win: BuilderWindow): () => Promise<void> {
  let remembered: Size | undefined;
  const entered = (async () => {
    await ignore(async () => {
      const size = await logicalInnerSize(win);
      if (size.width < BUILDER_MIN_WIDTH) {
        remembered = size;
        await win.setSize({ width: BUILDER_MIN_WIDTH, height: size.height });
      }
    });
    await ignore(() => win.setMinSize({ width: BUILDER_MIN_WIDTH, height: BUILDER_MIN_HEIGHT }));
  })();
  let left: Promise<void> | undefined;
  return () =>
    (left ??= (async () => {
      await entered;
      await ignore(() => win.setMinSize({ width: APP_MIN_WIDTH, height: APP_MIN_HEIGHT }));
      const before = remembered;
      if (!before) return;
      await ignore(async () => {
        const now = await logicalInnerSize(win);
        if (Math.abs(now.width - BUILDER_MIN_WIDTH) <= UNTOUCHED_SLACK) await win.setSize(before);
      });
    })());
}
