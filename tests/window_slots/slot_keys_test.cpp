/*
 * Checks the text keys made from sets of monitors, the UTF-16 order of names, the pairs of names
 * read back out of those keys, and the wait before a changed key counts. Most expectations are
 * rows of a JSON vector file, one section per test, and a failing row prints itself through
 * dump(). Looking a section up with at() throws when it is missing, so a renamed section fails its
 * test instead of passing with no rows. Malformed text, name pairs and timelines are tables inside
 * the tests.
 */
#include "window_slots/slot_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vectors.h"

namespace zr::window_slots {
namespace {

using testing::number;
using testing::vectors;

// A weak_ordering converts to no integer, so it is folded to -1, 0 or 1 to match the "order"
// numbers in the vectors. Swapping the operands must then give exactly the negated number.
int sign(std::weak_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

// The sections below are also checked by the page against the same file.

TEST(WindowSlotKeys, SignaturesFromVectorFile) {
  for (const auto& c : vectors().at("signature")) {
    EXPECT_EQ(screen_signature(number(c["width"]), number(c["height"]), number(c["scale"])),
              c["text"].get<std::string>())
        << c.dump();
  }
}

TEST(WindowSlotKeys, ItemKeysFromVectorFile) {
  for (const auto& c : vectors().at("item_key")) {
    const auto n = testing::name(c);
    const double w = number(c["width"]), h = number(c["height"]), scale = number(c["scale"]);
    // The position is fixed at 0,0 and the work area equals the whole monitor, because the row
    // supplies only name, size and scale. The live and the remembered form must give the same key,
    // or a stored layout would not match the monitors it was saved from.
    const ScreenInfo s{n, 0, 0, w, h, scale, 0, 0, w, h};
    const ScreenDesc d{n, 0, 0, w, h, scale};
    EXPECT_EQ(screen_item_key(s), c["key"].get<std::string>()) << c.dump();
    EXPECT_EQ(screen_item_key(d), c["key"].get<std::string>()) << c.dump();
  }
}

TEST(WindowSlotKeys, LayoutKeysFromVectorFile) {
  for (const auto& c : vectors().at("layout_key")) {
    // Both lists come from the same "screens" array, so one expected key checks the live and the
    // remembered overload together.
    const std::vector<ScreenInfo> live = testing::screen_infos(c["screens"]);
    std::vector<ScreenDesc> remembered;
    for (const auto& s : c["screens"]) remembered.push_back(testing::screen_desc(s));
    EXPECT_EQ(current_layout_key(live), c["key"].get<std::string>()) << c.dump();
    EXPECT_EQ(layout_key(remembered), c["key"].get<std::string>()) << c.dump();
  }
}

TEST(WindowSlotKeys, CompareFromVectorFile) {
  for (const auto& c : vectors().at("compare")) {
    const auto a = c["a"].get<std::string>();
    const auto b = c["b"].get<std::string>();
    EXPECT_EQ(sign(compare_utf16(a, b)), c["order"].get<int>()) << c.dump();
    // The swapped call guards against an order that contradicts itself, which a sort cannot work
    // with: a row with order -1 must give 1 here, and 0 must stay 0.
    EXPECT_EQ(sign(compare_utf16(b, a)), -c["order"].get<int>()) << c.dump();
  }
}

TEST(WindowSlotKeys, SortFromVectorFile) {
  for (const auto& c : vectors().at("sort")) {
    EXPECT_EQ(sort_by_utf16(c["input"].get<std::vector<std::string>>()), c["sorted"].get<std::vector<std::string>>())
        << c.dump();
  }
}

TEST(WindowSlotKeys, SplitFromVectorFile) {
  for (const auto& c : vectors().at("split")) {
    const auto key = c["key"].get<std::string>();
    std::vector<LayoutItem> expected;
    std::vector<std::string> names;
    // Every item adds a name, empty or repeated ones included, so layout_names must return one
    // entry per item in key order.
    for (const auto& item : c["items"]) {
      expected.push_back({item[0].get<std::string>(), item[1].get<std::string>()});
      names.push_back(item[0].get<std::string>());
    }
    EXPECT_EQ(split_layout_key(key), expected) << c.dump();
    EXPECT_EQ(layout_names(key), names) << c.dump();
  }
}

// Malformed UTF-8 cannot be written into the JSON file, so these stay here.
TEST(Utf16Order, EachInvalidByteCountsAsReplacementCharacter) {
  // U+FFFD in UTF-8. Comparing equal to it shows how many replacement characters a broken sequence
  // turned into.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string a, b;
    int order;
  };
  // U+1F600 is the UTF-16 pair D83D DE00, so U+FFFD sorts above it although its code point is
  // lower; comparing code points or raw bytes would give the opposite result. In the row with
  // "a\x80z", the bad byte equals U+FFFD and z against y decides.
  const Case cases[] = {
      {"\xFF", replacement, 0},                                                        // stray byte
      {"\xC3", replacement, 0},                                                        // truncated at the end
      {"\xE2\x82", replacement + replacement, 0},                                      // truncated: one per byte
      {"\xC0\xAF", replacement + replacement, 0},                                      // overlong form
      {"\xED\xA0\x80", replacement + replacement + replacement, 0},                    // encoded surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement, 0},  // above U+10FFFF
      {"\xFF", "\xF0\x9F\x98\x80", 1},  // U+FFFD is above a surrogate pair
      {"a\x80z", "a\xEF\xBF\xBDy", 1},  // decoding resumes after the bad byte
      {"\xC3\xA9\xFF", "\xC3\xA9", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_utf16(c.a, c.b)), c.order) << c.a;
    EXPECT_EQ(sign(compare_utf16(c.b, c.a)), -c.order) << c.a;
  }
  // "\xFF" and "\xC3" compare equal, so they must keep their input order, which takes a stable
  // sort. The strings also come back with their original bytes, not with replacement characters.
  EXPECT_EQ(sort_by_utf16({"\xFF", "b", "\xF0\x9F\x98\x80", "\xC3"}),
            (std::vector<std::string>{"b", "\xF0\x9F\x98\x80", "\xFF", "\xC3"}));
}

TEST(SplitLayoutKey, ItemWithoutColonDropsAWholeInvalidByteOnly) {
  // Without a colon the name is empty and the first character is lost from the rest. FF counts as
  // one character by itself, so the two bytes of C3 A9 stay together.
  EXPECT_EQ(split_layout_key("\xFF\xC3\xA9"), (std::vector<LayoutItem>{{"", "\xC3\xA9"}}));
}

TEST(PartnerPairs, BuiltFromLayoutKeys) {
  struct Case {
    std::vector<std::string> keys;
    PartnerPairs pairs;
  };
  // Each pair is stored in both directions. A repeated name does not pair with itself, and pairs
  // do not chain: in the last row A meets B and B meets C, yet A and C stay unpaired.
  const Case cases[] = {
      {{}, {}},
      {{":1x1@1|:1x1@1"}, {}},  // unnamed monitors pair with nothing
      {{"A:1x1@1|B:1x1@1|A:2x2@1"}, {{"A", "B"}, {"B", "A"}}},
      {{"A:1x1@1", "B:1x1@1"}, {}},  // never attached together
      {{"A:1x1@1|:1x1@1|B:1x1@1", "B:1x1@1|C:1x1@1"}, {{"A", "B"}, {"B", "A"}, {"B", "C"}, {"C", "B"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partner_pairs_from_layout_keys(c.keys), c.pairs) << ::testing::PrintToString(c.keys);
  }
}

TEST(PartnerPairs, LookupNeedsAKnownSetAndTheOrderedPair) {
  // Only one direction is stored here, which shows that the lookup does not try the reverse itself
  // and relies on the builder adding both. With no set at all, the answer is false.
  const std::optional<PartnerPairs> pairs = PartnerPairs{{"A", "B"}};
  EXPECT_TRUE(names_seen_together(pairs, "A", "B"));
  EXPECT_FALSE(names_seen_together(pairs, "B", "A"));
  EXPECT_FALSE(names_seen_together(pairs, "A", "C"));
  EXPECT_FALSE(names_seen_together(std::nullopt, "A", "B"));
}

// One timeline per row: keys observed at the given slot-clock times and the
// verdict each observation must give.
TEST(SettleScreenKey, Timelines) {
  struct Step {
    std::string key;
    std::uint64_t at;
    LayoutVerdict verdict;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> stable;
  };
  using enum LayoutVerdict;
  // The two seconds run from the moment the current candidate first appeared. In the flicker row A
  // replaces B as candidate at 500, so 2499 is 1999 ms and still pending, while 2500 reports
  // Changed although the stable key was A already. In the row with the early clock read, 10 lies
  // before 5000 and counts as zero without restarting the wait, so 7000 still commits.
  const Case cases[] = {
      {"first key commits at once", {{"A", 0, Unchanged}, {"A", 10, Unchanged}}, "A"},
      {"a new key needs 2000 ms",
       {{"A", 0, Unchanged}, {"B", 0, Pending}, {"B", 1999, Pending}, {"B", 2000, Changed}, {"B", 2001, Unchanged}},
       "B"},
      {"flicker back to the stable key runs through the two seconds",
       {{"A", 0, Unchanged}, {"B", 0, Pending}, {"A", 500, Pending}, {"A", 2499, Pending}, {"A", 2500, Changed}},
       "A"},
      {"a key changing every second never commits",
       {{"A", 0, Unchanged}, {"B", 1000, Pending}, {"C", 2000, Pending}, {"B", 3000, Pending}, {"C", 4000, Pending}},
       "A"},
      {"a clock read before the candidate counts as no time",
       {{"A", 0, Unchanged}, {"B", 5000, Pending}, {"B", 10, Pending}, {"B", 6999, Pending}, {"B", 7000, Changed}},
       "B"},
      {"the empty key is a key like any other", {{"", 0, Unchanged}, {"A", 1, Pending}, {"", 2, Pending}}, ""},
  };
  for (const Case& c : cases) {
    // A fresh watch for each row, then its steps in order: every call may move the candidate or
    // the stable key that the next verdict depends on.
    LayoutWatch watch;
    for (const Step& s : c.steps) {
      EXPECT_EQ(settle_screen_key(watch, s.key, s.at), s.verdict) << c.name << " at " << s.at;
    }
    // The stable key is optional, so a committed empty key differs from having none yet, as the
    // last row needs.
    EXPECT_EQ(watch.stable_key, c.stable) << c.name;
  }
}

}  // namespace
}  // namespace zr::window_slots
