// The navigator's gamma feeds at tree-view scale: slimming 5,000 gamma events
// into light rows, and merging three day windows of 3,000 rows each with the
// live feed and 2,000 exits. Run: cd web && npx vitest bench --run --dir ../bench/web feed-store

import { bench, describe } from "vitest";
import {
  mergeFeedRows,
  type ExitState,
} from "../../web/navigator/feeds/feed-store";
import { slimGame, type FeedRow } from "../../web/navigator/feeds/sweeps";

const tags = Array.from({ length: 40 }, (_, i) => ({
  id: String(i + 2),
  slug: `league-${i}`,
  label: `League ${i}`,
}));

const gammaEvent = (i: number) => ({
  id: String(i),
  slug: `home-${i}-away-${i}-2026-12-${String(16 + (i % 3)).padStart(2, "0")}`,
  title: `Home ${i} vs Away ${i}`,
  tags: [
    { id: "1", slug: "sports", label: "Sports" },
    { id: "100639", slug: "games" },
    tags[i % tags.length],
  ],
  series: [
    { slug: `league-${i % tags.length}`, title: `League ${i % tags.length}` },
  ],
  startTime: new Date(
    Date.UTC(2026, 11, 16 + (i % 3), 12 + (i % 10)),
  ).toISOString(),
  endDate: "2026-12-20T00:00:00Z",
  volume: String(1_000 + i),
  volume24hr: 100 + i,
  gameId: 10_000 + i,
  live: i % 50 === 0,
  score: i % 50 === 0 ? "1-0" : "",
  description: "x".repeat(400),
  markets: [
    {
      id: `m${i}`,
      question: `Home ${i} vs Away ${i}`,
      outcomes: '["Yes","No"]',
    },
  ],
});

const raw = Array.from({ length: 5_000 }, (_, i) => gammaEvent(i));
const rowsFrom = (from: number, count: number): FeedRow[] =>
  Array.from({ length: count }, (_, i) => slimGame(gammaEvent(from + i))!);
const windows = [
  rowsFrom(0, 3_000),
  rowsFrom(3_000, 3_000),
  rowsFrom(6_000, 3_000),
];
const liveRows = rowsFrom(0, 100).map((row) => ({
  ...row,
  live: true,
  score: "2-1",
}));
const exits = new Map<string, ExitState>(
  Array.from({ length: 2_000 }, (_, i) => [
    String(200 + i),
    {
      at: 0,
      live: false,
      ended: true,
      score: "3-2",
      period: "FT",
      elapsed: null,
    },
  ]),
);

describe("navigator feeds", () => {
  bench("slim 5,000 gamma events", () => {
    for (const event of raw) slimGame(event);
  });
  bench("merge 3 x 3,000 window rows, the live feed and 2,000 exits", () => {
    mergeFeedRows(windows, { rows: liveRows, exits });
  });
});
