// Sending a health report to the back end's crash journal. Every report is
// fire-and-forget: a page with no back end, a refused command or a throw is
// simply a report that did not happen.

import { hasBackend, invoke } from '../native';

export type HealthInvoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

let resolved: HealthInvoke | null | undefined;

/** The back end's invoke, looked up on the first report; null where the page has none. */
export function healthInvoke(): HealthInvoke | null {
  if (resolved === undefined) {
    try {
      resolved = hasBackend() ? (cmd, args) => invoke(cmd, args) : null;
    } catch {
      resolved = null;
    }
  }
  return resolved;
}

export function sendHealthReport(cmd: string, args: Record<string, unknown>): void {
  try {
    const send = healthInvoke();
    if (send) void send(cmd, args).catch(() => {});
  } catch {
    /* never disturbs the page */
  }
}
