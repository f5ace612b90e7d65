// Page memory only: a reload of the main window resets the core once more,
// and its home route waits for that reset before it shows the home page.
let coreResetDone = false;

/** Whether this page has reset the core state. */
export function isCoreResetDone(): boolean {
  return coreResetDone;
}

export function markCoreResetDone(): void {
  coreResetDone = true;
}
