// The services module (bet, market, merge and sound services), loaded apart
// from the page's first chunk.
export const services: Record<string, never> = {};
