import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import { getCurrentWindow, invoke } from './native';

type SignerView = { state: 'asking' } | { state: 'answered'; loaded: boolean } | { state: 'failed'; reason: string };

function App() {
  const [signer, setSigner] = useState<SignerView>({ state: 'asking' });
  useEffect(() => {
    invoke<boolean>('signer_is_loaded').then(
      (loaded) => setSigner({ state: 'answered', loaded }),
      (reason: unknown) => setSigner({ state: 'failed', reason: String(reason) }),
    );
  }, []);
  return (
    <main style={{ color: '#e7e5e4', fontFamily: 'system-ui, sans-serif', padding: 24 }}>
      <h1 style={{ fontSize: 20, margin: 0 }}>Zentavrill Ridivedaza</h1>
      <p data-testid="window-label">Window: {getCurrentWindow().label}</p>
      <p data-testid="signer-state">
        {signer.state === 'asking' && 'Signer: asking…'}
        {signer.state === 'answered' && (signer.loaded ? 'Signer: key loaded' : 'Signer: no key loaded')}
        {signer.state === 'failed' && `Signer: ${signer.reason}`}
      </p>
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
