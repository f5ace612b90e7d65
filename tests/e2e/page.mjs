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

// True once the signed-in home page shows: the header bar over the navigator.
export const signedInHome = `${byTestId('main-header')} !== null && ${byTestId('navigator')} !== null`;

// Sets a text field (by test id) as typing into it would.
export const typeInto = (id, text) => `
  const field = ${byTestId(id)};
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, ${JSON.stringify(text)});
  field.dispatchEvent(new Event('input', { bubbles: true }));`;

// Logs out from the balance bar, after its question, back to the sign-in page.
export async function logOut(s) {
  await s.run(`${byTestId('balance-logout')}.click();`);
  const confirm = `[...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent === 'Log Out')`;
  await s.until(`${confirm} != null`, 'the log-out question');
  await s.run(`${confirm}.click();`);
  await s.until(`${byTestId('sign-in-page')} !== null`, 'the sign-in page again');
}

// Types a private key into the sign-in page, as a user pasting it would, and
// signs in; `signedIn` is the page expression that is true once the signed-in
// page (`what`) shows. A key that funds no wallet of its own (a plain key
// trading for itself) names its `account` in the field the page then shows.
export async function signInWithKey(s, key, signedIn, what, account) {
  const q = byTestId;
  await s.until(`${q('sign-in-page')} !== null`, 'the sign-in page');
  const type = (id, text) => `
    const field = ${q(id)};
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(field, '${text}');
    field.dispatchEvent(new Event('input', { bubbles: true }));`;
  await s.run(type('sign-in-key', key));
  if (account) {
    await s.until(`${q('sign-in-account')} !== null`, 'the account field', 30000);
    await s.run(type('sign-in-account', account));
  }
  await s.until(`${q('sign-in-submit')} && !${q('sign-in-submit')}.disabled`, 'the sign-in button to be ready', 30000);
  await s.run(`${q('sign-in-submit')}.click();`);
  await s.until(signedIn, what, 30000);
}

// Where a ladder's cell is, read from the attributes the ladder body carries: the
// point to press (viewport pixels) and a hash of what its canvas shows there.
export const ladderCellJs = `const cell = (index, key, price) => {
    const body = document.querySelectorAll('[data-testid=market-ladder] [data-ladder-body]')[index];
    const canvas = body.querySelector('canvas');
    const column = body.dataset.columns.split(',').map((t) => t.split(':')).find((c) => c[0] === key);
    const x = Number(column[1]), w = Number(column[2]);
    const row = body.dataset.prices.split(',').map(Number).findIndex((p) => Math.abs(p - price) < 1e-9);
    const rh = Number(body.dataset.rowHeight);
    const box = body.getBoundingClientRect();
    const y = row * rh - body.scrollTop;
    const scale = canvas.width / parseFloat(canvas.style.width);
    const top = parseFloat(canvas.style.top) || 0;
    const data = canvas.getContext('2d').getImageData(Math.round((x + 2) * scale), Math.round((row * rh - top + 2) * scale),
      Math.round((w - 4) * scale), Math.round((rh - 4) * scale)).data;
    let hash = 0;
    for (let i = 0; i < data.length; i++) hash = (hash * 31 + data[i]) >>> 0;
    return { row, visible: y >= 0 && y + rh <= body.clientHeight, x: Math.round(box.left + x + w / 2),
      y: Math.round(box.top + y + rh / 2), hash };
  };`;

// A click at a point of the viewport, or a press dragged from one point to another.
export async function press(s, from, to = from) {
  await s.cmd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', x: from.x, y: from.y, duration: 0 },
          { type: 'pointerDown', button: 0 },
          ...(to === from
            ? []
            : [
                { type: 'pointerMove', origin: 'viewport', x: from.x, y: from.y + Math.sign(to.y - from.y) * 6, duration: 50 },
                { type: 'pointerMove', origin: 'viewport', x: to.x, y: to.y, duration: 150 },
              ]),
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await s.cmd('DELETE', '/actions');
}

/** Moves the driver to the window with that label; `known` maps handles to labels already seen. Null when none has it yet. */
export async function switchToWindow(s, label, known) {
  for (const handle of await s.cmd('GET', '/window/handles')) {
    if (known.has(handle) && known.get(handle) !== label) continue;
    await s.cmd('POST', '/window', { handle });
    const own = await s.run('return window.__ZR_WINDOW__ ? window.__ZR_WINDOW__.label : null;').catch(() => null);
    if (own) known.set(handle, own);
    if (own === label) return handle;
  }
  return null;
}
