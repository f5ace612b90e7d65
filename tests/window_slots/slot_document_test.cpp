/*
 * Tests the saved form of the window slots in both directions. Writing is compared byte for byte
 * with golden text, so key order, number format and left-out fields are all fixed. Reading is
 * tested in layers: one place, then the map of slots with its limits, then the whole document. A
 * bad optional field falls back to its default, a bad required field drops the place, and only a
 * document that cannot be read as a JSON object fails to load.
 */
#include "window_slots/slot_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zr::window_slots {
namespace {

using nlohmann::json;

// The y position is always 0, and the defaults describe a 1920x1080 monitor at scale 1.
ScreenDesc screen(std::optional<std::string> name, double x, double w = 1920, double h = 1080, double scale = 1) {
  return ScreenDesc{std::move(name), x, 0, w, h, scale};
}

TEST(SlotDocument, GoldenBytesOfTheEmptyStore) {
  // An empty seen list is left out of the text, while slots is written even when it is empty.
  EXPECT_EQ(slots_document_text(SlotsSnapshot{.slots = {}, .seen = {}, .imported = true}),
            R"({"imported":true,"slots":{},"version":1})");
  // A slot whose list became empty is not written.
  EXPECT_EQ(slots_document_text(SlotsSnapshot{.slots = {{4, {}}}, .seen = {}, .imported = false}),
            R"({"imported":false,"slots":{},"version":1})");
}

TEST(SlotDocument, GoldenBytesOfATwoSlotStoreAndItsRoundTrip) {
  SlotPlace a;
  a.x = 1920.0;
  // Negative zero must come out as plain 0, or the same place could be written in two ways.
  a.y = -0.0;
  a.width = 1280;
  a.height = 720.5;
  a.scale = 1.25;
  // A monitor without a name is written with "name":null; the key itself stays.
  a.screen = screen(std::nullopt, 1920);
  a.dx = 0;
  a.dy = 40;
  a.layout = ":1920x1080@1|A:1920x1080@1";
  a.arrangement = std::vector<ScreenDesc>{screen("A", 0), screen(std::nullopt, 1920)};
  a.at = 1700000000123;
  // Has no screen, dx, dy or arrangement. Its text lacks these keys, while layout is written
  // although it is empty.
  SlotPlace b;
  b.x = -8;
  b.y = 100;
  b.width = 800;
  b.height = 600;
  b.maximized = true;
  b.at = 5;
  // The places of slot 10 stand newest first, 1700000000123 before 5, which is the order the
  // reader sorts into; any other order would break the round trip.
  const SlotsSnapshot snapshot{.slots = {{2, {b}}, {10, {a, b}}},
                               .seen = {{screen("A", 0), screen("B", 1920, 2560, 1440, 1.5)}},
                               .imported = true};

  const std::string place_b =
      R"({"at":5,"height":600,"layout":"","maximized":true,"scale":1,"width":800,"x":-8,"y":100})";
  // Slot "10" comes before "2" because the slot keys are sorted as text. Whole numbers are written
  // without a fraction, 1280 and not 1280.0, while 720.5 keeps its own.
  const std::string expected =
      R"({"imported":true,"seen":[[{"height":1080,"name":"A","scale":1,"width":1920,"x":0,"y":0},)"
      R"({"height":1440,"name":"B","scale":1.5,"width":2560,"x":1920,"y":0}]],"slots":{"10":[)"
      R"({"arrangement":[{"height":1080,"name":"A","scale":1,"width":1920,"x":0,"y":0},)"
      R"({"height":1080,"name":null,"scale":1,"width":1920,"x":1920,"y":0}],"at":1700000000123,"dx":0,"dy":40,)"
      R"("height":720.5,"layout":":1920x1080@1|A:1920x1080@1","maximized":false,"scale":1.25,)"
      R"("screen":{"height":1080,"name":null,"scale":1,"width":1920,"x":1920,"y":0},"width":1280,"x":1920,"y":0},)" +
      place_b + R"(],"2":[)" + place_b + R"(]},"version":1})";
  const std::string text = slots_document_text(snapshot);
  EXPECT_EQ(text, expected);

  const auto loaded = load_window_slots(text);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->imported);
  EXPECT_EQ(loaded->generation, 0u);
  // Writing the loaded data again and comparing the text covers every written field without a
  // comparison for each type.
  EXPECT_EQ(slots_document_text(SlotsSnapshot{loaded->slots, loaded->seen, loaded->imported}), text);
}

TEST(SlotDocument, NonFiniteNumbersAreWrittenAsNull) {
  SlotPlace p;
  p.width = 800;
  p.height = 600;
  p.screen = screen("A", 0);
  p.dx = 5;
  p.dy = std::numeric_limits<double>::quiet_NaN();
  p.at = std::numeric_limits<double>::infinity();
  // JSON has no form for NaN or infinity, so null stands in for them and the rest of the place is
  // still saved.
  const json out = places_to_json(std::vector<SlotPlace>{p});
  EXPECT_TRUE(out[0]["dy"].is_null());
  EXPECT_TRUE(out[0]["at"].is_null());
  // On reading, the null dy is no dy and the place stays.
  const auto back = parse_slot_place(out[0]);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dx, 5.0);
  EXPECT_FALSE(back->dy);
  // The time is not required: a null counts as 0, which makes the place the oldest of its slot
  // instead of dropping it.
  EXPECT_EQ(back->at, 0.0);
}

// The written form of the base place after reading, with `over` applied; a
// key given the text "<absent>" is removed.
json with(json base, const json& over) {
  // A nested value is replaced whole and not merged, which is why the rows below build a changed
  // screen with a call of its own.
  for (const auto& [k, v] : over.items()) {
    if (v == "<absent>")
      base.erase(k);
    else
      base[k] = v;
  }
  return base;
}

TEST(SlotDocument, ReaderRules) {
  const json base_in = {{"x", 10}, {"y", 20}, {"width", 800}, {"height", 600}};
  // What the reader fills in when only position and size are given: time 0, no layout text, not
  // maximized, scale 1.
  const json base_out =
      json::parse(R"({"at":0,"height":600,"layout":"","maximized":false,"scale":1,"width":800,"x":10,"y":20})");
  const json good_screen = {{"name", "A"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"scale", 1}};
  const json good_screen_out = json::parse(R"({"height":1080,"name":"A","scale":1,"width":1920,"x":0,"y":0})");
  const auto screens = [&](std::size_t n) { return json(std::vector<json>(n, good_screen)); };
  // Null means that the place is refused, whereas an empty object means that it is kept and reads
  // just like the base.
  const json dropped = nullptr;
  struct Case {
    const char* name;
    json in;   // applied to base_in
    json out;  // applied to base_out; null: the place is dropped
  };
  // The longest layout text that is kept. One byte more and it reads as empty; it is not cut
  // short.
  const std::string layout_8192(8192, 'a');
  // Position and size are required: they must be numbers, with x from -1e7 to 1e7, a width of at
  // least 100 and a height of at most 1e7. Other fields fall back one by one. A dx or dy counts
  // only next to a valid screen, and a screen without a scale is not valid. An arrangement needs 2
  // to 16 screens, and one bad screen drops all of it.
  const Case cases[] = {
      {"base", json::object(), json::object()},
      {"width 99.5 dropped", {{"width", 99.5}}, dropped},
      {"width 100 kept", {{"width", 100}}, {{"width", 100}}},
      {"height over 1e7 dropped", {{"height", 1e7 + 1}}, dropped},
      {"no y dropped", {{"y", "<absent>"}}, dropped},
      {"null x dropped", {{"x", nullptr}}, dropped},
      {"x as text dropped", {{"x", "10"}}, dropped},
      {"|x| 1e7 kept", {{"x", -1e7}}, {{"x", -10000000}}},
      {"|x| above 1e7 dropped", {{"x", -10000000.5}}, dropped},
      {"scale 0", {{"scale", 0}}, json::object()},
      {"scale -2", {{"scale", -2}}, json::object()},
      {"scale as text", {{"scale", "2"}}, json::object()},
      {"scale 1.5", {{"scale", 1.5}}, {{"scale", 1.5}}},
      {"maximized only for true", {{"maximized", "yes"}}, json::object()},
      {"maximized", {{"maximized", true}}, {{"maximized", true}}},
      {"at not a number", {{"at", "5"}}, json::object()},
      {"at kept", {{"at", 12.5}}, {{"at", 12.5}}},
      {"layout of 8,192 bytes", {{"layout", layout_8192}}, {{"layout", layout_8192}}},
      {"layout of 8,193 bytes", {{"layout", layout_8192 + "a"}}, json::object()},
      {"layout not text", {{"layout", 7}}, json::object()},
      {"screen with dx and dy",
       {{"screen", good_screen}, {"dx", 3}, {"dy", -4}},
       {{"screen", good_screen_out}, {"dx", 3}, {"dy", -4}}},
      {"bad dx alone dropped", {{"screen", good_screen}, {"dx", 2e7}}, {{"screen", good_screen_out}}},
      {"screen without scale: no screen, no dx or dy",
       {{"screen", with(good_screen, {{"scale", "<absent>"}})}, {"dx", 3}, {"dy", 4}},
       json::object()},
      {"screen name empty or long: no name",
       {{"screen", with(good_screen, {{"name", ""}})}},
       {{"screen", with(good_screen_out, {{"name", nullptr}})}}},
      {"screen name of 513 bytes",
       {{"screen", with(good_screen, {{"name", std::string(513, 'n')}})}},
       {{"screen", with(good_screen_out, {{"name", nullptr}})}}},
      {"arrangement of 2",
       {{"arrangement", screens(2)}},
       {{"arrangement", json(std::vector<json>(2, good_screen_out))}}},
      {"arrangement of 16",
       {{"arrangement", screens(16)}},
       {{"arrangement", json(std::vector<json>(16, good_screen_out))}}},
      {"arrangement of 1", {{"arrangement", screens(1)}}, json::object()},
      {"arrangement of 17", {{"arrangement", screens(17)}}, json::object()},
      {"arrangement with a screen of width 0",
       {{"arrangement", json::array({good_screen, with(good_screen, {{"width", 0}})})}},
       json::object()},
  };
  for (const Case& c : cases) {
    const auto got = parse_slot_place(with(base_in, c.in));
    if (c.out.is_null()) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    // Compares the written form, in which a field that was not read is a missing key, so a wrongly
    // kept dx or screen would show as a difference.
    EXPECT_EQ(places_to_json(std::vector<SlotPlace>{*got})[0], with(base_out, c.out)) << c.name;
  }
  EXPECT_FALSE(parse_slot_place(json::array()));
}

TEST(SlotDocument, SlotKeysAndListLimits) {
  // The time doubles as x, so the x values of a result tell which places were kept and in what
  // order.
  const auto place_at = [](double at) {
    return json{{"x", at}, {"y", 0}, {"width", 800}, {"height", 600}, {"at", at}};
  };
  struct Case {
    const char* name;
    json slots;
    std::map<std::uint32_t, std::vector<double>> expect;  // slot -> x of its places (x = at here)
  };
  const json one = json::array({place_at(1)});
  // Slot numbers run from 1 to 100. The last rejected key is 2 to the power of 32, which would
  // become 0 if it were cut to 32 bits. "07" sorts before "7" because '0' is below '7', so the
  // places of "7" replace those of "07", but only if at least one of them is valid.
  const Case cases[] = {
      {"rejected keys",
       {{"0", one}, {"101", one}, {"+", one}, {"-3", one}, {"abc", one}, {"", one}, {"4294967296", one}},
       {}},
      {"+5 and 005 are slot 5", {{"+5", one}}, {{5, {1}}}},
      {"005", {{"005", one}}, {{5, {1}}}},
      {"of 07 and 7 the later in byte order wins", {{"07", json::array({place_at(7)})}, {"7", one}}, {{7, {1}}}},
      {"a later key without places does not replace", {{"07", one}, {"7", json::array({json::object()})}}, {{7, {1}}}},
      {"value not an array", {{"3", json::object()}}, {}},
      {"only invalid places", {{"3", json::array({json(1), json::object()})}}, {}},
      {"nine places keep the six newest",
       {{"9", json::array({place_at(1), place_at(9), place_at(3), place_at(8), place_at(2), place_at(7), place_at(4),
                           place_at(6), place_at(5)})}},
       {{9, {9, 8, 7, 6, 5, 4}}}},
  };
  for (const Case& c : cases) {
    const SlotMap got = parse_slot_map(c.slots);
    std::map<std::uint32_t, std::vector<double>> xs;
    for (const auto& [slot, places] : got)
      for (const SlotPlace& p : places) xs[slot].push_back(p.x);
    EXPECT_EQ(xs, c.expect) << c.name;
  }
  // Equal "at" values keep document order.
  const json same_at = json::array({{{"x", 1}, {"y", 0}, {"width", 800}, {"height", 600}, {"at", 5}},
                                    {{"x", 2}, {"y", 0}, {"width", 800}, {"height", 600}, {"at", 9}},
                                    {{"x", 3}, {"y", 0}, {"width", 800}, {"height", 600}, {"at", 9}}});
  const SlotMap got = parse_slot_map(json{{"1", same_at}});
  ASSERT_EQ(got.at(1).size(), 3u);
  // The times are 5, 9 and 9: both nines come first, x = 2 before x = 3 as in the document, and
  // the 5 comes last.
  EXPECT_EQ(got.at(1)[0].x, 2);
  EXPECT_EQ(got.at(1)[1].x, 3);
  EXPECT_EQ(got.at(1)[2].x, 1);
}

TEST(SlotDocument, DocumentLevelReading) {
  const std::string set = R"([{"x":0,"y":0,"width":1920,"height":1080,"scale":1,"name":"A"},)"
                          R"({"x":1920,"y":0,"width":1920,"height":1080,"scale":1,"name":"B"}])";
  // Holds a single screen, too few for a set.
  const std::string bad_set = R"([{"x":0,"y":0,"width":1920,"height":1080,"scale":1}])";
  std::string seen = "[";
  // Ten valid sets with the bad one put in before the third. If the bad set used up one of the 8
  // places, only 7 would be left, so a count of 8 shows that just valid sets are counted.
  for (int i = 0; i < 10; ++i) seen += (i ? "," : "") + (i == 2 ? bad_set + "," + set : set);
  seen += "]";
  struct Case {
    const char* name;
    // No value stands for a file that is not there.
    std::optional<std::string> bytes;
    // False means that there is no result at all, which the caller can tell apart from a document
    // that loads but is empty.
    bool loads;
    bool imported;
    std::size_t seen_sets;
  };
  // The first four rows cannot be read as an object and do not load. In the others a part of the
  // wrong type is skipped while the rest is kept, and version 2 does not stop the reading.
  const Case cases[] = {
      {"missing", std::nullopt, false, false, 0},
      {"not UTF-8", std::string("{\"imported\":true,\"x\":\"\xff\"}"), false, false, 0},
      {"not JSON", "{\"imported\":true", false, false, 0},
      {"an array", "[1,2]", false, false, 0},
      {"empty object", "{}", true, false, 0},
      {"imported only for true", R"({"imported":"yes"})", true, false, 0},
      {"version 2 and other keys", R"({"imported":true,"version":2,"other":[1]})", true, true, 0},
      {"slots not an object", R"({"imported":true,"slots":[]})", true, true, 0},
      {"seen keeps the first 8 valid sets", R"({"seen":)" + seen + "}", true, false, 8},
      {"seen not an array", R"({"seen":{}})", true, false, 0},
  };
  for (const Case& c : cases) {
    const auto got = load_window_slots(c.bytes);
    ASSERT_EQ(got.has_value(), c.loads) << c.name;
    // A row that does not load has no fields to check, and reading them through the empty optional
    // would be undefined.
    if (!got) continue;
    EXPECT_EQ(got->imported, c.imported) << c.name;
    EXPECT_EQ(got->seen.size(), c.seen_sets) << c.name;
    EXPECT_TRUE(got->slots.empty()) << c.name;
  }
}

}  // namespace
}  // namespace zr::window_slots
