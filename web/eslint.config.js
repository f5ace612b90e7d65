// The interface's lint gate: a few rules that guard real faults, not style,
// and the import rules that keep the layers apart (see the README's layout).
import tseslint from 'typescript-eslint';

// Texts from outside (runner, trader and market names) reach translated
// strings and payloads: they are only ever rendered as React text.
const rawHtml = [
  {
    selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']",
    message: 'Render texts as React text; raw HTML from translations or payloads is never inserted.',
  },
  {
    selector: 'AssignmentExpression[left.property.name=/^(innerHTML|outerHTML)$/]',
    message: 'Do not assign HTML text; build DOM nodes or render React text.',
  },
];

// The model: plain data and rules, testable without a page. It renders
// nothing, never reaches the back end itself (services are passed in) and
// knows nothing of the application that assembles it.
const MODEL_FILES = [
  'bets/**/*.{ts,tsx}',
  'ladder/**/*.{ts,tsx}',
  'orders/**/*.{ts,tsx}',
  'streams/marketChannel/**/*.{ts,tsx}',
  'streams/catalogue/**/*.{ts,tsx}',
  'streams/rest/**/*.{ts,tsx}',
  'streams/userChannel/**/*.{ts,tsx}',
  'streams/runner/**/*.{ts,tsx}',
  'streams/marketIds*.ts',
  'navigator/vocabulary/**/*.{ts,tsx}',
  'navigator/gamma/**/*.{ts,tsx}',
  'navigator/cache/**/*.{ts,tsx}',
  'navigator/lists/**/*.{ts,tsx}',
  // The navigator's stored-state models; their providers are React.
  'navigator/state/**/*.ts',
  // The crypto catalogue, price store, feeds and quotes; their hooks are React.
  'navigator/crypto/*.ts',
  // The price-target levels, periods, reads and rows; its period hook is React.
  'navigator/crypto/targets/*.ts',
  'money/**/*.{ts,tsx}',
  'sports/**/*.{ts,tsx}',
  // The settings model; its provider and test fakes are React.
  'settings/*.ts',
  // The charts' feed, samples, candles, indicators and chart options.
  'charts/model/**/*.{ts,tsx}',
  // The insight window's profiles, tags, labels and holders; its views are React.
  'charts/insight/*.ts',
];

// Folders of the application's features, and the application itself.
const FEATURES = [
  'app',
  'bets',
  'money',
  'ladder',
  'orders',
  'streams',
  'navigator',
  'sports',
  'settings',
  'session',
  'charts',
];

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-restricted-syntax': ['error', ...rawHtml],
      'no-eval': 'error',
      'no-implied-eval': 'error',
      'no-new-func': 'error',
    },
  },
  {
    files: MODEL_FILES,
    // The ladder's (and its designer's), the orders' and the sport panels' React views (and the order desk) sit beside their models.
    ignores: [
      'ladder/views/**',
      'ladder/builder/views/**',
      'orders/views/**',
      'orders/desk/**',
      'sports/**/views/**',
      'navigator/crypto/hooks.ts',
      'navigator/crypto/clock.ts',
      'navigator/crypto/targets/useTargetPeriod.ts',
      'navigator/crypto/targets/useTargetPeriod.test.ts',
    ],
    rules: {
      'no-restricted-syntax': [
        'error',
        ...rawHtml,
        { selector: 'JSXElement, JSXFragment', message: 'The model renders nothing: views live outside it.' },
      ],
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              // react, react-dom/client, react-i18next, @headlessui/react, …
              regex: '(^|/)react(-[a-z0-9-]+)?(/|$)',
              message: 'The model renders nothing: React belongs to views and the app.',
            },
            {
              regex: '(^|/)shell/native(/|$)',
              message: 'The model does not call the back end: take the service as an argument.',
            },
            {
              regex: '^(\\.\\./)+app(/|$)',
              message: 'The model does not know the app that assembles it.',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['shell/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: `^(\\.\\./)+(${FEATURES.join('|')})(/|$)`,
              message: 'The shell is generic: features and the app use it, never the other way round.',
            },
          ],
        },
      ],
    },
  },
];
