// The conditions of use every user accepts before the program can be used.
// The wording is ours and may be replaced by the product owner; whatever is
// shipped here is what the acceptance's digest covers, so any change to a
// block needs a new version.

export type TermsBlock = { type: 'p' | 'h2' | 'h3' | 'h4'; text: string } | { type: 'ul'; items: readonly string[] };

export interface TermsDocument {
  version: string;
  title: string;
  blocks: readonly TermsBlock[];
}

export const TERMS_VERSION = '2.1';

/** Who offers the program, as the text names them. */
export const PUBLISHER = {
  name: 'Zentavrill Ridivedaza Software',
  street: '12 Harbour Row',
  city: 'Port Anselm',
  country: 'Valmoria',
  email: 'legal@zentavrill.example',
} as const;

const publisherLine = `${PUBLISHER.name}, ${PUBLISHER.street}, ${PUBLISHER.city}, ${PUBLISHER.country}`;

export const TERMS_DOCUMENT: TermsDocument = {
  version: TERMS_VERSION,
  title: 'Conditions of use',
  blocks: [
    {
      type: 'p',
      text: `These conditions govern your use of Zentavrill Ridivedaza (the "program"), published by ${publisherLine}. Please read them to the end. By choosing "I accept" you agree to them; if you do not agree, choose "Decline and exit" and do not use the program.`,
    },
    { type: 'h2', text: '1. What the program is' },
    {
      type: 'p',
      text: 'The program is a desktop interface to a prediction-market exchange run by a third party. It shows markets, prices and your positions and sends the orders you make to that exchange. The publisher does not run the exchange, is not a party to any trade and does not hold your funds.',
    },
    { type: 'h2', text: '2. Your account and your keys' },
    {
      type: 'p',
      text: 'You sign in with a wallet that you control. Keep your keys and recovery words private. Anyone who holds them can trade and move funds in your name, and nobody, the publisher included, can undo what they do.',
    },
    { type: 'h3', text: 'What you are responsible for' },
    {
      type: 'ul',
      items: [
        'checking every order before you send it: market, side, price and size;',
        'knowing and following the laws that apply where you are, including any rule that forbids you to trade;',
        'the security of the computer and the network you use the program on;',
        'any taxes on what you win or lose.',
      ],
    },
    { type: 'h2', text: '3. Risk' },
    {
      type: 'p',
      text: 'Trading on event outcomes can lose you all of the money you commit. Prices move quickly, markets can be suspended or settled in ways you did not expect, and an order may be filled at a moment, or in a part, you did not foresee. Trade only with money you can afford to lose.',
    },
    { type: 'h3', text: 'Information shown in the program' },
    {
      type: 'p',
      text: 'Scores, clocks, prices, balances and profit figures come from outside services and may be late, incomplete or wrong. They are shown for convenience and are not advice. The exchange\u2019s own records decide what you traded and what you hold.',
    },
    { type: 'h2', text: '4. Acceptable use' },
    {
      type: 'ul',
      items: [
        'do not use the program to break the exchange\u2019s rules or the law;',
        'do not try to disturb the program, the exchange or other users, or to get around limits they set;',
        'do not copy, change or pass on the program except as its licence allows.',
      ],
    },
    { type: 'h2', text: '5. Data the program sends' },
    {
      type: 'p',
      text: 'To work, the program sends your orders and requests to the exchange and its services. It keeps your settings on this computer. When something fails it may send a crash report that describes the program\u2019s state; such reports leave out your keys and the content of your orders.',
    },
    { type: 'h2', text: '6. Availability and changes' },
    {
      type: 'p',
      text: 'The program is provided as it is. It may have faults, and it may stop working when the services it relies on change or are unavailable. The publisher may update the program and these conditions; when the conditions change you will be asked to accept the new version before you go on.',
    },
    { type: 'h2', text: '7. Liability' },
    {
      type: 'p',
      text: 'As far as the law allows, the publisher is not liable for losses from trades, from prices or information shown in the program, from delays or outages of any service, or from the use of your keys by someone else. Nothing in these conditions limits a liability that the law does not allow to be limited.',
    },
    { type: 'h2', text: '8. Ending your use' },
    {
      type: 'p',
      text: 'You may stop using the program at any time. Orders already sent to the exchange are governed by its rules and are not withdrawn when you close the program.',
    },
    { type: 'h4', text: 'Contact' },
    { type: 'p', text: `Questions about these conditions: ${PUBLISHER.email}, or by post to ${publisherLine}.` },
  ],
};
