// Snippets run inside the app's pages. They speak the bridge's own event
// protocol, as web/shell/native does, so a test needs no hook in the bundle.

export const invokeJs = `
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = 1e9 + Math.floor(Math.random() * 1e9);
    const onAnswer = (event) => {
      const answer = JSON.parse(event.detail);
      if (answer.id !== id) return;
      document.removeEventListener('zr-answer', onAnswer);
      if ('err' in answer) reject(answer.err); else resolve(answer.ok);
    };
    document.addEventListener('zr-answer', onAnswer);
    document.dispatchEvent(new CustomEvent('zr-invoke', { detail: JSON.stringify({ id, cmd, args }) }));
  });
`;
