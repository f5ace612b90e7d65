// The few interface texts the shell shows until the full set arrives.
export const SHELL_TEXTS_EN = {
  shared: { loading: 'Loading', loadingSeconds: 'This can take a few seconds' },
  loadingMessages: ['Warming up the ladders', 'Fetching the markets', 'Lining up the prices'],
};
