// Balance and share amounts as the exchange reports them: integer texts are
// base units (millionths), decimal texts whole units. The readers live with
// the money units, which they give their values.

export { parseMicroAmount, parseShareAmount } from '../money/units';
