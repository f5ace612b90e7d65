// Collapsing a market window to its title bar and bringing it back. One step
// runs at a time (a second press meanwhile is ignored). Collapsing waits for
// the slot layer to have reported the collapse before the window shrinks;
// expanding keeps the page collapsed until the market's books have landed
// again, so the ladders come back filled.

export interface CollapseSteps {
  setSlotCollapsed(value: boolean): void;
  setFeedCollapsed(value: boolean): void;
  /** Resolves once the pending slot hint has gone out. */
  slotHintsSent(): Promise<unknown>;
  /** Shrinks the window to its title bar; the old height when it was taller, else null. */
  shrink(): Promise<number | null>;
  /** Makes the window resizable and gives it back `height` when one was kept. */
  restore(height: number | null): Promise<void>;
  /** Resolves when the market's books are filled again (or the wait gave up). */
  booksLanded(): Promise<unknown>;
  setCollapsed(value: boolean): void;
  log?: (prefix: string, error: unknown) => void;
}

export function createCollapseControl(steps: CollapseSteps) {
  const log = steps.log ?? ((prefix, error) => console.error(prefix, error));
  let busy = false;
  let collapsed = false;
  let keptHeight: number | null = null;

  async function collapse(): Promise<void> {
    try {
      steps.setSlotCollapsed(true);
      await steps.slotHintsSent();
      const old = await steps.shrink();
      if (old !== null) keptHeight = old;
      collapsed = true;
      steps.setCollapsed(true);
      steps.setFeedCollapsed(true);
    } catch (error) {
      log('Error collapsing market window:', error);
      steps.setSlotCollapsed(false);
    }
  }

  async function expand(): Promise<void> {
    steps.setFeedCollapsed(false);
    let landed: Promise<unknown>;
    try {
      landed = Promise.resolve(steps.booksLanded()).catch(() => undefined);
    } catch {
      landed = Promise.resolve();
    }
    try {
      await steps.restore(keptHeight);
    } catch (error) {
      log('Error expanding market window:', error);
    }
    steps.setSlotCollapsed(false);
    await landed;
    collapsed = false;
    steps.setCollapsed(false);
  }

  return {
    /** Collapses an expanded window, expands a collapsed one; ignored while a step runs. */
    async toggle(): Promise<void> {
      if (busy) return;
      busy = true;
      try {
        await (collapsed ? expand() : collapse());
      } finally {
        busy = false;
      }
    },
    /** Starts expanding when collapsed (a close warning needs the window open). */
    expandIfCollapsed(): Promise<void> {
      return collapsed ? this.toggle() : Promise.resolve();
    },
    isCollapsed: () => collapsed,
    /** At unmount: neither flag stays set. */
    dispose() {
      steps.setSlotCollapsed(false);
      steps.setFeedCollapsed(false);
    },
  };
}

export type CollapseControl = ReturnType<typeof createCollapseControl>;
