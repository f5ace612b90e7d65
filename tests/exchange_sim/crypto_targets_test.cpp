// The crypto price-target events on the wall clock: the week, month and year
// that run now in New York, their slugs and titles, levels on both sides of
// the walk price with booked tokens, and what a series read finds.

#include <gtest/gtest.h>

#include "common/json.h"
#include "crypto_targets.h"
#include "fixtures.h"

namespace zr::sim::testing {
namespace {

// Tuesday 2026-12-01 15:03:20 UTC, 10:03 AM in New York: the week of November 30 to December 6.
constexpr std::int64_t kNow = 1'796'137'400'000;
// Wednesday 2026-12-09, in the week of December 7 to 13.
constexpr std::int64_t kLater = kNow + 8LL * 86'400'000;

struct TargetWorld {
  Scenario s = [] {
    Scenario sc = parse_scenario(small_scenario().dump(), "small").value();
    sc.crypto_boards = true;
    add_crypto_target_markets(sc);
    return sc;
  }();
  Exchange x{s};
  PriceWalk walk{7, kNow - 600'000};
  TargetWorld() {
    for (std::int64_t t = kNow - 599'000; t <= kNow; t += 1000) walk.step(t);
  }
  std::vector<Json> ask(const std::string& target, std::int64_t now = kNow) {
    return asked_crypto_target_events(x, walk, *parse_target("GET", target, ""), now);
  }
  Json one(const std::string& slug, std::int64_t now = kNow) {
    const auto found = ask("/events?slug=" + slug, now);
    return found.size() == 1 ? found[0] : Json();
  }
};

// The level of a title such as "↑ $99.7k" or "$99,700" (the board's own reading is tested beside it).
double level_of(const std::string& text) {
  std::string digits;
  for (char ch : text.substr(text.find('$') + 1))
    if ((ch >= '0' && ch <= '9') || ch == '.') digits += ch;
  return std::stod(digits) * (text.back() == 'k' ? 1000 : 1);
}

TEST(CryptoTargets, NamesTheWeekMonthAndYearInTheirSlugsTitlesAndSpans) {
  TargetWorld w;
  const Json week = w.one("what-price-will-bitcoin-hit-november-30-december-6-2026");
  ASSERT_TRUE(week.is_object());
  EXPECT_EQ(week["title"], "What price will Bitcoin hit November 30-December 6?");
  EXPECT_EQ(week["startDate"], "2026-11-30T05:00:00.000Z");
  EXPECT_EQ(week["endDate"], "2026-12-07T05:00:00.000Z");
  EXPECT_EQ(week["seriesSlug"], "bitcoin-hit-price-weekly");
  EXPECT_EQ(week["tags"][0]["slug"], "crypto");

  EXPECT_EQ(w.one("what-price-will-bitcoin-hit-december-7-13-2026", kLater)["title"],
            "What price will Bitcoin hit December 7-13?");
  const Json month = w.one("what-price-will-ethereum-hit-in-december-2026");
  EXPECT_EQ(month["title"], "What price will Ethereum hit in December?");
  EXPECT_EQ(month["endDate"], "2027-01-01T05:00:00.000Z");
  const Json year = w.one("what-price-will-bitcoin-hit-before-2027");
  EXPECT_EQ(year["title"], "What price will Bitcoin hit in 2026?");
  EXPECT_EQ(year["startDate"], "2026-01-01T05:00:00.000Z");
  EXPECT_EQ(year["seriesSlug"], "bitcoin-hit-price-monthly");

  // Hyperliquid has no weekly event; Zcash only a yearly one, with no series.
  EXPECT_TRUE(w.ask("/events?slug=what-price-will-hyperliquid-hit-november-30-december-6-2026").empty());
  EXPECT_TRUE(w.ask("/events?slug=what-price-will-zcash-hit-in-december-2026").empty());
  const Json zec = w.one("what-price-will-zcash-hit-before-2027");
  ASSERT_TRUE(zec.is_object());
  EXPECT_FALSE(zec.contains("seriesSlug"));
}

TEST(CryptoTargets, LaysBookedLevelsOnBothSidesOfThePeriodsOpeningPrice) {
  TargetWorld w;
  const double base = w.walk.value_at("btcusdt", 1'796'101'200'000);  // 2026-11-30 00:00 in New York
  const Json week = w.one("what-price-will-bitcoin-hit-november-30-december-6-2026");
  ASSERT_EQ(week["markets"].size(), 6U);
  int up = 0;
  int down = 0;
  for (const Json& m : week["markets"]) {
    const std::string title = m["groupItemTitle"].get<std::string>();
    const std::string question = m["question"].get<std::string>();
    const double level = level_of(title);
    if (title.rfind("↑", 0) == 0) {
      ++up;
      EXPECT_GT(level, base) << title;
      EXPECT_NE(question.find("Bitcoin reach $"), std::string::npos) << question;
    } else {
      ++down;
      EXPECT_EQ(title.rfind("↓", 0), 0U) << title;
      EXPECT_LT(level, base) << title;
      EXPECT_NE(question.find("Bitcoin dip to $"), std::string::npos) << question;
    }
    EXPECT_NE(question.find("November 30-December 6?"), std::string::npos) << question;
    EXPECT_EQ(m["outcomes"], R"(["Yes","No"])");
    const Json tokens = *zr::json::parse_strict(m["clobTokenIds"].get<std::string>());
    EXPECT_TRUE(w.x.knows_asset(tokens[0].get<std::string>()));
  }
  EXPECT_EQ(up, 3);
  EXPECT_EQ(down, 3);

  // The monthly levels have no arrow: their question says the side.
  const Json month = w.one("what-price-will-xrp-hit-in-december-2026");
  const std::string title = month["markets"][0]["groupItemTitle"].get<std::string>();
  EXPECT_EQ(title.front(), '$');
  EXPECT_NE(month["markets"][0]["question"].get<std::string>().find("Will XRP reach $"), std::string::npos);

  // The levels do not move as the walk does.
  for (std::int64_t t = kNow + 1000; t <= kNow + 30'000; t += 1000) w.walk.step(t);
  EXPECT_EQ(
      w.one("what-price-will-bitcoin-hit-november-30-december-6-2026", kNow + 30'000)["markets"][0]["groupItemTitle"],
      week["markets"][0]["groupItemTitle"]);
}

TEST(CryptoTargets, AnswersASeriesReadWithinItsEndDates) {
  TargetWorld w;
  std::vector<std::string> slugs;
  for (const Json& e : w.ask("/events?series_slug=bitcoin-hit-price-weekly&series_slug=solana-hit-price-monthly"
                             "&end_date_min=2026-12-07T02:00:00Z&end_date_max=2026-12-07T08:00:00Z"))
    slugs.push_back(e["slug"].get<std::string>());
  EXPECT_EQ(slugs, (std::vector<std::string>{"what-price-will-bitcoin-hit-november-30-december-6-2026"}));
  // The month and the year both end on New Year's Day, so a monthly series read then finds both.
  EXPECT_EQ(w.ask("/events?series_slug=solana-hit-price-monthly"
                  "&end_date_min=2027-01-01T02:00:00Z&end_date_max=2027-01-01T08:00:00Z")
                .size(),
            2U);
  EXPECT_TRUE(w.ask("/events?tag_slug=crypto").empty());

  // A level's market reads its event by id.
  const Json week =
      crypto_target_event(w.x, w.walk, "ct-what-price-will-bitcoin-hit-november-30-december-6-2026", kNow);
  EXPECT_EQ(week["title"], "What price will Bitcoin hit November 30-December 6?");
  EXPECT_TRUE(crypto_target_event(w.x, w.walk, "ct-what-price-will-bitcoin-hit-december-7-13-2026", kNow).is_null());
}

}  // namespace
}  // namespace zr::sim::testing
