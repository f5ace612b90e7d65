// What of a failure goes to the console: its message and status only. A
// request error can carry the request's headers, credentials among them.

const bagOf = (value: unknown): Record<string, unknown> | undefined =>
  typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : undefined;

const statusOf = (value: unknown): number | undefined => {
  const status = bagOf(value)?.status;
  return typeof status === 'number' && Number.isFinite(status) ? status : undefined;
};

export interface LoggedError {
  message: string;
  status?: number;
}

export function loggedError(error: unknown): LoggedError {
  const bag = bagOf(error);
  const message =
    typeof error === 'string'
      ? error
      : typeof bag?.message === 'string'
        ? bag.message
        : String(error ?? 'unknown error');
  const status = statusOf(error) ?? statusOf(bag?.response);
  return status === undefined ? { message } : { message, status };
}
