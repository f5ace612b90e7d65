import { Component, type ComponentType, type ErrorInfo, type ReactNode } from 'react';

export interface FallbackProps {
  error: Error;
  resetErrorBoundary: () => void;
}

interface Props {
  FallbackComponent: ComponentType<FallbackProps>;
  children?: ReactNode;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/** Replaces everything below it with the fallback when a render fails. */
export class ErrorBoundary extends Component<Props, { error: Error | null }> {
  override state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error: asError(error) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('render failed', asError(error), info.componentStack);
  }

  private readonly reset = () => this.setState({ error: null });

  override render() {
    const { error } = this.state;
    if (error) {
      const { FallbackComponent } = this.props;
      return <FallbackComponent error={error} resetErrorBoundary={this.reset} />;
    }
    return this.props.children;
  }
}

export function ErrorFallback({ error, resetErrorBoundary }: FallbackProps) {
  return (
    <div role="alert" style={{ color: '#e7e5e4', padding: 24, fontFamily: 'system-ui, sans-serif' }}>
      <p>Something went wrong:</p>
      <pre style={{ whiteSpace: 'pre-wrap' }}>{error.message}</pre>
      <pre style={{ whiteSpace: 'pre-wrap', opacity: 0.7 }}>{error.stack}</pre>
      <button type="button" onClick={resetErrorBoundary}>
        Reset
      </button>
    </div>
  );
}
