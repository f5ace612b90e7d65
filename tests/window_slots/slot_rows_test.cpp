/*
 * Sends the import and read commands for window slots through a real dispatcher and checks both
 * the reply text and the store behind it. The fixture builds a store in a temporary folder, makes
 * the command table from it and runs every task at once on the calling thread. The store's saver
 * is marked as started, so an import only marks the data dirty, and a test that wants the file
 * calls write_window_slots itself.
 */
#include "window_slots/slot_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "main/slots_bootstrap.h"
#include "slot_fixtures.h"
#include "window_slots/slot_document.h"
#include "window_slots/slot_saver.h"

namespace zr::window_slots {
namespace {

using nlohmann::json;

struct InlineRuntime final : cmd::TaskRuntime {
  // Running the task inside spawn means the reply has arrived when dispatch returns. A task run
  // later would write to the local answer in call() after it is gone.
  void spawn(std::function<void()> task) override { task(); }
};

class ImportPlaces : public fixtures::TempFolder {
 protected:
  void SetUp() override {
    // The base class must run first: it sets the folder that store() builds its path from.
    TempFolder::SetUp();
    use(store());
  }
  // The command table is built around the store it is given, so a test that swaps the store must
  // come through here; assigning s alone would leave the commands on the old one.
  void use(std::shared_ptr<WindowSlots> store) {
    s = std::move(store);
    dispatcher =
        std::make_unique<cmd::Dispatcher>(cmd::table_of(window_slot_rows({.slots = s})), rules,
                                          std::make_shared<InlineRuntime>(), [](std::function<void()> fn) { fn(); });
  }
  // "ok <json>" or "err <text>".
  std::string call(std::string_view name, json args, std::string label = "main") {
    // Stays in place if a command is accepted but never replies, which keeps that case apart from
    // "unhandled" for a name the dispatcher does not take.
    std::string answer = "unanswered";
    shell::Reply reply([&answer](bool ok, std::string text) { answer = (ok ? "ok " : "err ") + text; });
    const shell::Caller caller{std::move(label), "zentavrill://app/index.html", {}};
    if (!dispatcher->dispatch(name, args, caller, reply)) return "unhandled";
    return answer;
  }
  static json place(double x, double at) {
    return json{{"x", x}, {"y", 20}, {"width", 800}, {"height", 600}, {"at", at}};
  }

  // Declared before rules, whose initializer uses it; members are initialized in declaration
  // order.
  rules::MainWindowGone gone;
  rules::WindowRules rules{rules::PageTrust::AppOnly, gone};
  std::shared_ptr<WindowSlots> s;
  std::unique_ptr<cmd::Dispatcher> dispatcher;
};

TEST_F(ImportPlaces, FillsOnlyEmptySlotsOnce) {
  SlotPlace kept;
  kept.x = 1;
  kept.width = 800;
  kept.height = 600;
  // Slot 3 holds two places, so an import that replaced or extended it would show in the size.
  // Slot 4 exists but is empty, and must be filled like a missing one.
  s->data.slots[3] = {kept, kept};
  s->data.slots[4] = {};
  // A known but empty set, so that the check below can see the import clear it.
  s->data.co_present_names = PartnerPairs{};
  json eight = json::array();
  // Times 0 to 7 go with x 100 to 107. Keeping the six newest leaves times 7 down to 2, so x runs
  // from 107 to 102.
  for (int i = 0; i < 8; ++i) eight.push_back(place(100 + i, i));
  const json places = {
      {"3", json::array({place(9, 9)})}, {"4", json::array({place(40, 1)})},  {"5", eight},
      {"0", json::array({place(1, 1)})}, {"101", json::array({place(1, 1)})}, {"6", json::array({json{{"x", 1}}})}};
  EXPECT_EQ(call("window_slot_import", {{"places", places}}), "ok true");
  EXPECT_EQ(s->data.slots[3].size(), 2u);
  EXPECT_EQ(s->data.slots[3][0].x, 1);
  EXPECT_EQ(s->data.slots[4].at(0).x, 40);
  ASSERT_EQ(s->data.slots[5].size(), 6u);
  EXPECT_EQ(s->data.slots[5][0].x, 107);  // the six newest, newest first
  EXPECT_EQ(s->data.slots[5][5].x, 102);
  EXPECT_FALSE(s->data.slots.contains(0));
  EXPECT_FALSE(s->data.slots.contains(101));
  EXPECT_FALSE(s->data.slots.contains(6));
  EXPECT_TRUE(s->data.imported);
  // One step for the whole import, although two slots were filled.
  EXPECT_EQ(s->data.generation, 1u);
  EXPECT_FALSE(s->data.co_present_names);
  EXPECT_TRUE(s->save.dirty);

  // A second import changes nothing, whatever it holds.
  s->save.dirty = false;
  // Slot 7 is empty and the place is valid, so only the imported flag can be the cause of the
  // refusal.
  EXPECT_EQ(call("window_slot_import", {{"places", {{"7", json::array({place(1, 1)})}}}}), "ok false");
  EXPECT_FALSE(s->data.slots.contains(7));
  EXPECT_EQ(s->data.generation, 1u);
  EXPECT_FALSE(s->save.dirty);
}

TEST_F(ImportPlaces, AnythingButAnObjectStillCountsAsTheImport) {
  EXPECT_EQ(call("window_slot_import", {{"places", "nothing"}}), "ok true");
  EXPECT_TRUE(s->data.imported);
  // The writer skips a generation it has already saved, so the file appears only if this import
  // raised the generation without adding a place.
  EXPECT_TRUE(write_window_slots(*s));
  EXPECT_EQ(read("window-slots.json"), R"({"imported":true,"slots":{},"version":1})");
}

TEST_F(ImportPlaces, FilesReadButUnparseableAtStartUpRefuseTheImport) {
  write("window-slots.json", "{broken");
  const auto at_start = app::load_slots_at_start(dir_);
  auto loaded = store();
  // Carries over the flag that loading set for the broken file, which is what makes the import
  // below answer false.
  loaded->data.imported = at_start.imported;
  use(loaded);
  EXPECT_EQ(call("window_slot_import", {{"places", {{"1", json::array({place(1, 1)})}}}}), "ok false");
  EXPECT_TRUE(s->data.slots.empty());
}

TEST_F(ImportPlaces, PlacesInFileForm) {
  SlotPlace p;
  p.x = 1920.0;
  // Negative zero must come out as 0, and whole numbers without a fraction, so 1920.0 reads 1920.
  p.y = -0.0;
  p.width = 800;
  p.height = 600;
  p.scale = 1.25;
  p.at = 5;
  s->data.slots[2] = {p};
  EXPECT_EQ(call("window_slot_places", {{"slot", 2}}),
            R"(ok [{"at":5,"height":600,"layout":"","maximized":false,"scale":1.25,"width":800,"x":1920,"y":0}])");
  // These fit an unsigned 32-bit number but name no slot, so the answer is an empty list. The
  // values in the next loop fail as arguments: a fraction form even when whole, a negative, one
  // past the 32-bit maximum, and a string.
  for (const json& slot : {json(0), json(101), json(4294967295u)})
    EXPECT_EQ(call("window_slot_places", {{"slot", slot}}), "ok []") << slot;
  for (const json& slot : {json(5.0), json(-1), json(4294967296u), json("2")})
    EXPECT_TRUE(call("window_slot_places", {{"slot", slot}}).starts_with("err invalid args `slot`")) << slot;
}

TEST_F(ImportPlaces, StatsWindowsAreRefused) {
  const std::string refused = "err Restricted: not available to the stats window";
  EXPECT_EQ(call("window_slot_import", {{"places", json::object()}}, "radar-1"), refused);
  EXPECT_EQ(call("window_slot_places", {{"slot", 1}}, "radar-1"), refused);
  // The refusal must come before the handler touches the store; otherwise the one import would be
  // used up.
  EXPECT_FALSE(s->data.imported);
  // The argument error comes first, also for a stats window.
  EXPECT_TRUE(call("window_slot_import", json::object(), "radar-1").starts_with("err invalid args `places`"));
}

}  // namespace
}  // namespace zr::window_slots
