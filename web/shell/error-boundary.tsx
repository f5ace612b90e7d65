import type { ErrorInfo } from 'react';
import type { FallbackProps } from 'react-error-boundary';

export { ErrorBoundary, type FallbackProps } from 'react-error-boundary';

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/** What a failed render leaves for the report. */
export function logRenderFailure(error: unknown, info: ErrorInfo): void {
  console.error('render failed', asError(error), info.componentStack);
}

export function ErrorFallback({ error, resetErrorBoundary }: FallbackProps) {
  const failure = asError(error);
  return (
    <div role="alert" style={{ color: '#e7e5e4', padding: 24, fontFamily: 'system-ui, sans-serif' }}>
      <p>Something went wrong:</p>
      <pre style={{ whiteSpace: 'pre-wrap' }}>{failure.message}</pre>
      <pre style={{ whiteSpace: 'pre-wrap', opacity: 0.7 }}>{failure.stack}</pre>
      <button type="button" onClick={() => resetErrorBoundary()}>
        Reset
      </button>
    </div>
  );
}
