// The one error the navigator's timed gamma reads throw. The boards and the
// sweeps tell a time-out, a refusal and a malformed answer apart by `code`,
// and show `message` as it is.

export class NavigatorReadError extends Error {
  /** The HTTP status behind the failure; 0 when there was none. */
  readonly status: number;
  /** "timeout", "network", "bad_shape" or the status as text. */
  readonly code: string;

  constructor(message: string, status: number, code: string) {
    super(message);
    this.name = 'NavigatorReadError';
    this.status = status;
    this.code = code;
  }
}
