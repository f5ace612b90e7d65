// The painters' own cost, on a context that records nothing: a full repaint of
// the 171-row ladder (rows built from the runner, all rows and the header), and
// the visible band only. Run: cd web && npx vitest bench --run --dir ../bench/web ladder-paint
// The web view figures (bench/web/ladder-paint.mjs) add the canvas's drawing.

import { bench, describe } from "vitest";
import {
  fixtureLadder,
  fixtureTicks,
  paintFixture,
} from "../../web/ladder-harness/fixture";
import { makeRecordingContext } from "../../web/ladder/test-support/recording-context";
import { createLadderPaintMemo } from "../../web/ladder/ladder-paint";

const ladder = fixtureLadder("dark-v2");
const body = makeRecordingContext({ record: false });
const header = makeRecordingContext({ record: false });
const measured = makeRecordingContext({ record: false, charWidth: 7 });
const memo = createLadderPaintMemo();
let wave = 0;

describe("paint the 171-row ladder", () => {
  bench("all rows and the header", () => {
    paintFixture({
      body,
      header,
      ladder,
      viewportHeight: 560,
      band: { start: 0, end: fixtureTicks.length },
      wave: (wave += 1),
    });
  });
  bench("all rows and the header, through the memo with moved depth", () => {
    paintFixture({
      body: measured,
      header,
      ladder,
      viewportHeight: 560,
      band: { start: 0, end: fixtureTicks.length },
      wave: (wave += 1),
      memo,
    });
  });
  bench("the visible band and the header", () => {
    paintFixture({
      body,
      header,
      ladder,
      viewportHeight: 560,
      wave: (wave += 1),
    });
  });
});
