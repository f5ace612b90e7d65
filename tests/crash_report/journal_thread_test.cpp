/*
 * Steps JournalLoop turn by turn in a fake process, so minutes of waiting pass at once. World
 * supplies the dependencies: receive hands over due records and moves the clock, and append keeps
 * what the loop writes together with the time of each heartbeat. A test fills in World, builds the
 * loop from deps(), calls start() once and then turn() as often as it needs, and looks at what
 * World gathered. The loop works through pointers into World, so the World must outlive it and
 * stay where it is. The last test replaces append and trim with the real ones on a temporary file.
 */
#include "crash_report/journal_thread.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crash_report/temp_dir.h"

namespace {

using nlohmann::json;
using std::chrono::seconds;
using zr::journal::JournalLoop;
using zr::journal::JournalThreadDeps;
using Clock = std::chrono::steady_clock;

// A process seen from the journal thread: a clock that jumps to each
// deadline, a queue fed at given times, a main loop that runs posted tasks
// only when told, and everything written.
struct World {
  Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point now = start;
  struct Arrival {
    Clock::time_point at;
    json record;
    bool window_event;
  };
  // Must be in time order: receive looks only at the front, so an early record behind a later one
  // would wait for it.
  std::deque<Arrival> arrivals;
  std::vector<json> written;
  std::vector<Clock::time_point> heartbeats;
  // Shared with the loop by address. It rises when receive hands over an arrival marked as a
  // window event, and it is what switches the heartbeats to the fast pace.
  std::atomic<std::uint64_t> window_events{0};
  zr::journal::LagProbe probe;
  zr::platform::FakeProcessCounters counters;
  std::vector<std::function<void()>> main_queue;
  bool app_published = true;
  bool refuse_posts = false;
  std::size_t posts = 0;
  std::optional<std::filesystem::path> path;
  // False means that nothing was cut, so the loop has no reason to write the environment a second
  // time.
  std::function<bool(const std::filesystem::path&)> trim = [](const std::filesystem::path&) { return false; };
  int installs = 0;
  int keeps = 0;

  std::uint64_t ms() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
  }

  JournalThreadDeps deps() {
    JournalThreadDeps d;
    d.now = [this] { return now; };
    d.receive = [this](Clock::time_point deadline, json& out) {
      // A record due exactly at the deadline still counts as received; only a later one lets the
      // wait time out.
      if (!arrivals.empty() && arrivals.front().at <= deadline) {
        // The clock never runs backwards: a record whose time has already passed is handed over at
        // the present time.
        if (arrivals.front().at > now) now = arrivals.front().at;
        // Counted before the record is returned, so the loop already finds the new count in the
        // turn that handles the record.
        if (arrivals.front().window_event) window_events.fetch_add(1);
        out = std::move(arrivals.front().record);
        arrivals.pop_front();
        return zr::journal::Wait::Got;
      }
      // Nobody sleeps: a wait without a record ends by setting the clock to its deadline.
      if (deadline > now) now = deadline;
      return zr::journal::Wait::TimedOut;
    };
    d.ms_since_start = [this] { return std::optional<std::uint64_t>(ms()); };
    d.wall_ms = [] { return std::optional<std::uint64_t>(1765800000000); };
    // Copied here, so a test has to set path before it calls deps(). Fields reached through
    // `this`, such as trim and app_published, may still change afterwards.
    d.path = path;
    d.trim = [this](const std::filesystem::path& p) { return trim(p); };
    d.append = [this](json r) {
      // The is_object check has to come first, because value() throws on JSON that is not an
      // object, and one test queues an array.
      if (r.is_object() && r.value("k", "") == "hb") heartbeats.push_back(now);
      written.push_back(std::move(r));
    };
    d.stamp = [this](json& r) {
      r["t"] = ms();
      r["sid"] = "42-0";
    };
    d.session_id = [] { return std::string("42-0"); };
    d.environment.modules = [] { return std::vector<zr::journal::ModuleImage>{{"/usr/lib/libc.so.6", 0, 0, 0}}; };
    d.environment.exe_path = [] { return std::optional<std::string>("/opt/zr/app"); };
    d.environment.env = [](std::string_view) { return std::optional<std::string>(); };
    d.environment.cores = [] { return std::uint64_t{4}; };
    d.environment.ram_mb = [] { return std::optional<std::uint64_t>(); };
    d.environment.os_release = [] { return std::optional<std::string>("6.1.0"); };
    d.counters = &counters;
    d.window_events = &window_events;
    d.probe = &probe;
    d.app = [this]() -> std::optional<zr::journal::AppHandle> {
      if (!app_published) return std::nullopt;
      return zr::journal::AppHandle{
          .post_to_main =
              [this](std::function<void()> fn) {
                // Counted before the refusal, so posts is the number of attempts and not of
                // accepted tasks.
                ++posts;
                if (refuse_posts) return false;
                main_queue.push_back(std::move(fn));
                return true;
              },
          .window_count = [] { return std::size_t{3}; },
      };
    };
    d.prepare_native = [](const std::string&, const std::string&) { return true; };
    d.install_crash_handlers = [this] { ++installs; };
    d.keep_crash_handlers = [this] { ++keeps; };
    return d;
  }

  void run_main_loop() {
    // The queue is taken away before it runs. A task that posts another then adds to main_queue
    // for the next call and does not disturb the vector being walked.
    auto tasks = std::move(main_queue);
    main_queue.clear();
    for (auto& t : tasks) t();
  }

  std::vector<json> of_kind(const std::string& k) const {
    std::vector<json> out;
    for (const auto& r : written)
      if (r.is_object() && r.value("k", "") == k) out.push_back(r);
    return out;
  }
};

// Parts of a second are cut off, which loses nothing here because the events and the heartbeats
// all fall on whole seconds.
std::vector<long> seconds_after_start(const World& w) {
  std::vector<long> out;
  for (auto t : w.heartbeats) out.push_back(std::chrono::duration_cast<seconds>(t - w.start).count());
  return out;
}

// With events at 110 and 150 the fast minute ends at 210 instead of 170. The heartbeat at 210
// still leads to one at 215, and the idle step from there gives 275.
TEST(JournalThreadCadence, IdleEveryMinuteAndEveryFiveSecondsForAMinuteAfterAWindowEvent) {
  struct Case {
    const char* name;
    std::vector<long> events_at;  // seconds after start
    std::vector<long> heartbeats;
  };
  const Case cases[] = {
      {"idle", {}, {60, 120, 180}},
      // 50 s after the first heartbeat: the next at most 5 s later, then 5 s
      // steps until a minute after it; the turn that sees the minute is over
      // had already set its 5 s wait.
      {"one event", {110}, {60, 115, 120, 125, 130, 135, 140, 145, 150, 155, 160, 165, 170, 175, 235}},
      {"a second event starts the minute again", {110, 150}, {60,  115, 120, 125, 130, 135, 140, 145,
                                                              150, 155, 160, 165, 170, 175, 180, 185,
                                                              190, 195, 200, 205, 210, 215, 275}},
  };
  for (const auto& c : cases) {
    World w;
    for (long at : c.events_at)
      w.arrivals.push_back({w.start + seconds(at), json{{"k", "win"}, {"ph", "opened"}}, true});
    JournalLoop loop(w.deps(), "2.0.51");
    // A turn that takes an event from the queue adds no heartbeat, so the loop below counts
    // heartbeats and not turns. It stops the test if turn() reports an end.
    loop.start();
    while (w.heartbeats.size() < c.heartbeats.size()) ASSERT_TRUE(loop.turn());
    EXPECT_EQ(seconds_after_start(w), c.heartbeats) << c.name;
  }
}

TEST(JournalThreadStart, WritesEnvFirstAndInstallsTheHandlersOnlyWithAJournal) {
  for (bool with_path : {true, false}) {
    World w;
    if (with_path) w.path = "/nowhere/pm-crash.jsonl";
    int trims = 0;
    w.trim = [&](const std::filesystem::path&) {
      ++trims;
      return false;
    };
    JournalLoop loop(w.deps(), "2.0.51");
    loop.start();
    ASSERT_EQ(w.written.size(), 1u);
    EXPECT_EQ(w.written[0]["k"], "env");
    // Null in the environment written at start; the one written after a trim carries true here.
    EXPECT_EQ(w.written[0]["ra"], nullptr);
    EXPECT_EQ(w.installs, with_path ? 1 : 0);
    EXPECT_EQ(trims, with_path ? 1 : 0);
    // With nothing queued, this turn runs to the first heartbeat at 60 s. That heartbeat checks
    // the handlers and makes the second trim call, the first having come from start().
    loop.turn();
    EXPECT_EQ(w.keeps, with_path ? 1 : 0) << "the handlers are checked at every heartbeat";
    EXPECT_EQ(trims, with_path ? 2 : 0);
  }
}

TEST(JournalThreadHeartbeat, CarriesItsKeysAndNullsWhatCannotBeRead) {
  World w;
  // One byte over 64 MiB gives privMB 64, so the size is rounded down to whole MiB. The missing
  // third counter becomes a null thr.
  w.counters.counters = {std::uint64_t{64} * 1024 * 1024 + 1, 23, std::nullopt};
  JournalLoop loop(w.deps(), "2.0.51");
  loop.start();
  loop.turn();
  const auto hb = w.of_kind("hb").at(0);
  // Both `t` and `up` come from the same clock at 60 s, one in milliseconds and the other in
  // seconds.
  const json expected = {{"churn", 0},       {"gdi", nullptr}, {"handles", 23},  {"k", "hb"},
                         {"mtLag", nullptr}, {"privMB", 64},   {"sid", "42-0"},  {"t", 60000},
                         {"thr", nullptr},   {"up", 60},       {"usr", nullptr}, {"wall", 1765800000000},
                         {"wins", 3}};
  EXPECT_EQ(hb, expected);
}

TEST(JournalThreadLagProbe, NullThenTheProbesDelayGrowingWhileTheMainThreadIsBlocked) {
  World w;
  JournalLoop loop(w.deps(), "2.0.51");
  loop.start();
  loop.turn();  // hb 1 at 60 s: null, posts the first probe
  // Moving the clock by hand does not shift the next heartbeat: its deadline is already set to 120
  // s, and the turn goes there from 60.040 s.
  w.now += std::chrono::milliseconds(40);
  w.run_main_loop();  // the probe runs 40 ms after posting
  loop.turn();        // hb 2 at 120 s: 40, posts again
  loop.turn();        // hb 3 at 180 s: the main thread never ran it
  loop.turn();        // hb 4 at 240 s
  w.now += std::chrono::milliseconds(7);
  w.run_main_loop();
  loop.turn();  // hb 5 at 300 s: the blocked probe's delay
  std::vector<json> lags;
  for (const auto& hb : w.of_kind("hb")) lags.push_back(hb["mtLag"]);
  // While a probe waits, the value is its age so far: posted at 120 s, it is 60000 ms old at 180 s
  // and 120000 ms at 240 s. Once it has run, the value is its final delay, 120007 ms.
  EXPECT_EQ(lags, (std::vector<json>{nullptr, 40, 60000, 120000, 120007}));
  // The posts come from heartbeats 1, 2 and 5; at 3 and 4 the second probe was still waiting.
  EXPECT_EQ(w.posts, 3u) << "nothing is posted while a probe is pending";
}

TEST(JournalThreadLagProbe, NoWindowsAndNoProbeBeforeTheAppIsPublished) {
  World w;
  w.app_published = false;
  JournalLoop loop(w.deps(), "2.0.51");
  loop.start();
  loop.turn();
  loop.turn();
  for (const auto& hb : w.of_kind("hb")) {
    EXPECT_EQ(hb["wins"], nullptr);
    EXPECT_EQ(hb["mtLag"], nullptr);
  }
  EXPECT_EQ(w.posts, 0u);
  EXPECT_FALSE(w.probe.ever_posted.load());
}

// If the refused probe stayed pending, later heartbeats would wait for a task that no queue holds
// and would never post again.
TEST(JournalThreadLagProbe, ARefusedPostLeavesNothingPendingSoTheNextHeartbeatPostsAgain) {
  World w;
  w.refuse_posts = true;
  JournalLoop loop(w.deps(), "2.0.51");
  loop.start();
  loop.turn();
  EXPECT_FALSE(w.probe.pending.load());
  loop.turn();
  EXPECT_EQ(w.posts, 2u);
}

TEST(JournalThreadQueue, AWindowRecordGainsTheFourCountersOtherKindsAreWrittenAsQueued) {
  World w;
  w.counters.counters = {std::uint64_t{10} * 1024 * 1024, 5, 7};
  // The old privMB shows that the loop's reading replaces a value already present. `t` stays 5
  // although the clock stands at 1000 ms when the line is written, so queued records are not
  // stamped again.
  const json win = {{"k", "win"}, {"kind", "main"}, {"ph", "opened"}, {"privMB", "stale"}, {"t", 5}, {"sid", "42-0"}};
  const json stall = {{"k", "stall"}, {"n", 2}, {"t", 6}, {"sid", "42-0"}};
  w.arrivals.push_back({w.start + seconds(1), win, false});
  w.arrivals.push_back({w.start + seconds(2), stall, false});
  w.arrivals.push_back({w.start + seconds(3), json::array({1}), false});
  JournalLoop loop(w.deps(), "2.0.51");
  loop.start();
  for (int i = 0; i < 3; ++i) loop.turn();
  // The environment from start() comes first, then the three queued records in their order.
  ASSERT_EQ(w.written.size(), 4u);
  json expected_win = win;
  expected_win.update(json{{"privMB", 10}, {"handles", 5}, {"gdi", nullptr}, {"usr", nullptr}});
  EXPECT_EQ(w.written[1], expected_win);
  EXPECT_FALSE(w.written[1].contains("thr"));
  EXPECT_EQ(w.written[2], stall);
  EXPECT_EQ(w.written[3], json::array({1}));
}

class JournalThreadTrim : public TempDir {};

// The 256th queued record since the last check trims a journal past 8 MiB,
// and the environment is written again, marked as following a trim.
TEST_F(JournalThreadTrim, The256thQueuedRecordTrimsAnOversizedJournalThenWritesEnv) {
  const auto journal = dir_ / "pm-crash.jsonl";
  World w;
  w.path = journal;
  w.trim = [](const std::filesystem::path& p) { return zr::journal::trim_journal(p); };
  auto deps = w.deps();
  // From here on the lines go to the real file and World::written stays empty.
  deps.append = [&](json r) { zr::journal::append_journal_record_to(journal, std::move(r)); };
  JournalLoop loop(std::move(deps), "2.0.51");
  loop.start();
  {
    // Added after start(), which makes a trim check of its own and would have cut the journal too
    // early. Each line has 1021 bytes, so 9216 of them come to 9,409,536 bytes, above the
    // 8,388,608 of 8 MiB.
    const std::string filler = "{\"k\":\"old\",\"pad\":\"" + std::string(1000, 'x') + "\"}\n";
    std::ofstream out(journal, std::ios::binary | std::ios::app);
    for (int i = 0; i < 9 * 1024; ++i) out << filler;
  }
  // All 256 records fall due within the first 256 ms, long before the heartbeat at 60 s. So each
  // turn takes exactly one record, and no heartbeat makes a trim check in between.
  for (int i = 0; i < 256; ++i)
    w.arrivals.push_back({w.start + std::chrono::milliseconds(i + 1), json{{"k", "open"}, {"i", i}}, false});
  for (int i = 0; i < 255; ++i) loop.turn();
  EXPECT_GT(std::filesystem::file_size(journal), zr::journal::kTrimAbove);
  loop.turn();
  // The extra 4096 bytes leave room for what is appended once the trim is done, such as the new
  // environment line.
  EXPECT_LE(std::filesystem::file_size(journal), zr::journal::kTrimTo + 4096);
  const std::string text = read(journal);
  // The search starts before the final line feed, so it finds the one that ends the line before
  // the last.
  const auto last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  const json env = json::parse(last);
  EXPECT_EQ(env["k"], "env");
  EXPECT_EQ(env["ra"], true);
  EXPECT_NE(text.find("{\"i\":255,\"k\":\"open\"}"), std::string::npos);
}

}  // namespace
