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

// The page expression of the element with this test id.
export const byTestId = (id) => `document.querySelector('[data-testid=${id}]')`;

// Types a private key into the sign-in page, as a user pasting it would, and
// signs in; `signedIn` is the page expression that is true once the signed-in
// page (`what`) shows.
export async function signInWithKey(s, key, signedIn, what) {
  const q = byTestId;
  await s.until(`${q('sign-in-page')} !== null`, 'the sign-in page');
  await s.run(`
    const field = ${q('sign-in-key')};
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(field, '${key}');
    field.dispatchEvent(new Event('input', { bubbles: true }));`);
  await s.until(`${q('sign-in-submit')} && !${q('sign-in-submit')}.disabled`, 'the sign-in button to be ready', 30000);
  await s.run(`${q('sign-in-submit')}.click();`);
  await s.until(signedIn, what, 30000);
}
