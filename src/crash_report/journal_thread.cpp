/*
 * Runs the loop that drains the journal queue and, when no record comes before the deadline,
 * writes a heartbeat. JournalLoop reaches clocks, files, the queue and the crash handlers through
 * JournalThreadDeps, which real_journal_thread_deps fills with the process's own. start() must run
 * once before turn(), since it sets the first deadline and installs the handlers. The loop shares
 * atomics with other threads: the window event counter, and the lag probe that the main thread
 * answers.
 */
#include "crash_report/journal_thread.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "crash_report/native.h"

namespace zr::journal {

std::atomic<std::uint64_t>& WINDOW_EVENT_COUNT() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

app::OnceCell<AppHandle>& APP_HANDLE() {
  static app::OnceCell<AppHandle> cell;
  return cell;
}

LagProbe& LAG_PROBE() {
  static LagProbe probe;
  return probe;
}

void main_thread_probe(LagProbe& probe, std::uint64_t now_ms) {
  const std::uint64_t posted = probe.posted_ms.load();
  // A clock reading at or before the posting time gives 0; the unsigned subtraction would
  // otherwise wrap to a huge lag.
  probe.last_lag_ms.store(now_ms > posted ? now_ms - posted : 0);
  // Cleared last: once lag_value() sees no pending probe, the lag stored above is there to read.
  probe.pending.store(false);
}

namespace {

std::optional<std::uint64_t> real_ms_since_start() {
  auto start = app::PROCESS_START().get();
  if (!start) return std::nullopt;
  const auto since = std::chrono::steady_clock::now() - *start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

JournalThreadDeps real_journal_thread_deps(std::shared_ptr<Queue> queue) {
  JournalThreadDeps d;
  d.now = [] { return std::chrono::steady_clock::now(); };
  d.receive = [queue](JournalThreadDeps::TimePoint deadline, Record& out) {
    auto record = queue->receive_until(deadline);
    if (record) {
      out = std::move(*record);
      return Wait::Got;
    }
    // Closed is reported only after a receive that came back empty, so records left in a closed
    // queue are still taken one by one.
    return queue->closed() ? Wait::Closed : Wait::TimedOut;
  };
  d.ms_since_start = real_ms_since_start;
  d.wall_ms = [] { return app::wall_ms_since_epoch(std::chrono::system_clock::now()); };
  // Read once here, so the path must be published before these dependencies are built.
  d.path = journal_path();
  d.trim = [](const std::filesystem::path& p) { return trim_journal(p); };
  d.append = [](Record r) { append_journal_record(std::move(r)); };
  d.stamp = stamp_journal_record;
  // Stamping an empty object yields the same "sid" as the journal's records, so the native
  // writer's output can be matched with them.
  d.session_id = [] {
    Record probe = Record::object();
    stamp_journal_record(probe);
    return probe["sid"].get<std::string>();
  };
  d.environment = real_environment_sources();
  d.counters = &platform::linux_process_counters();
  d.window_events = &WINDOW_EVENT_COUNT();
  d.probe = &LAG_PROBE();
  d.app = [] { return APP_HANDLE().get(); };
  d.prepare_native = [](const std::string& path, const std::string& sid) {
    return native::prepare_native_target(path, sid);
  };
  d.module_table = native::publish_module_table;
  d.install_crash_handlers = native::install_crash_handlers;
  d.keep_crash_handlers = native::keep_crash_handlers;
  return d;
}

JournalLoop::JournalLoop(JournalThreadDeps deps, std::string version)
    : deps_(std::move(deps)), version_(std::move(version)) {
  // This callback holds the address of the loop, so a JournalLoop must stay where it was
  // constructed. Environment records are stamped and appended directly, without passing through
  // the queue.
  deps_.environment.write = [this](Record r) {
    deps_.stamp(r);
    deps_.append(std::move(r));
  };
  deps_.environment.on_modules = deps_.module_table;
  deps_.environment.wall_ms = deps_.wall_ms;
  if (deps_.counters) deps_.environment.counters = deps_.counters;
}

void JournalLoop::start() {
  // The path was found and published before this thread started, so a panic
  // in the first moments already has its journal.
  if (deps_.path) deps_.trim(*deps_.path);
  bool prepared = false;
  if (deps_.path && deps_.prepare_native) {
    // The module table first: the handlers must never see an empty one.
    if (deps_.module_table) deps_.module_table(deps_.environment.modules());
    prepared = deps_.prepare_native(deps_.path->string(), deps_.session_id());
  }
  prepared_ = prepared;
  // Handlers go in only when their path and session id were accepted; without a journal path
  // nothing is prepared and none are installed.
  if (prepared && deps_.install_crash_handlers) deps_.install_crash_handlers();
  // Written after the trim above, so that trim cannot drop this run's environment record.
  record_environment(version_, known_, false, deps_.environment);
  // Window events from before this point count as seen and start no fast heartbeats.
  last_window_events_ = deps_.window_events ? deps_.window_events->load() : 0;
  next_heartbeat_ = deps_.now() + kIdleInterval;
  boost_until_.reset();
  queued_since_check_ = 0;
}

bool JournalLoop::turn() {
  auto now = deps_.now();
  const std::uint64_t events = deps_.window_events ? deps_.window_events->load() : 0;
  // The counter wakes nobody: a change is noticed when the next turn begins, after a record or a
  // heartbeat.
  if (events != last_window_events_) {
    boost_until_ = now + kBoostLength;
    // The deadline is only ever pulled closer: a heartbeat due in 40 s moves to 5 s from now, one
    // due in 3 s stays.
    if (now + kBoostInterval < next_heartbeat_) next_heartbeat_ = now + kBoostInterval;
    last_window_events_ = events;
  }
  // Chosen before the wait and used after the heartbeat. For an event noticed at 0 s, the turn
  // that begins at 55 s still picks 5 s, so heartbeats come at 60 and 65 s, and the next one at
  // 125 s.
  const auto interval = boost_until_ && now < *boost_until_ ? std::chrono::steady_clock::duration(kBoostInterval)
                                                            : std::chrono::steady_clock::duration(kIdleInterval);
  Record record;
  const Wait got = deps_.receive(next_heartbeat_, record);
  if (got == Wait::Got) {
    if (record.is_object()) {
      // Window records get their process counters here, on the journal thread, so the values
      // belong to the time of writing and not to the record's "t".
      const auto k = record.find("k");
      if (k != record.end() && k->is_string() && *k == "win")
        add_process_counters(record, deps_.counters ? deps_.counters->read() : platform::ProcessCounters{}, false);
    }
    deps_.append(std::move(record));
    // Checking the size after each 256 received records keeps a burst from growing the journal
    // unchecked until the next heartbeat.
    if (++queued_since_check_ >= kQueueCapacity) {
      queued_since_check_ = 0;
      after_trim_check();
    }
    return true;
  }
  if (got == Wait::Closed) return false;
  heartbeat();
  next_heartbeat_ = deps_.now() + interval;
  return true;
}

void JournalLoop::after_trim_check() {
  // A trim drops the oldest lines, which may include the environment record, so it is written
  // again after each successful rewrite.
  if (deps_.path && deps_.trim(*deps_.path)) record_environment(version_, known_, true, deps_.environment);
}

void JournalLoop::heartbeat() {
  Record hb = heartbeat_record();
  deps_.stamp(hb);
  deps_.append(std::move(hb));
  record_new_modules(known_, deps_.environment);
  if (prepared_ && deps_.keep_crash_handlers) deps_.keep_crash_handlers();
  // The check comes after the heartbeat and module records, so their bytes count towards the size.
  after_trim_check();
}

Record JournalLoop::heartbeat_record() {
  const std::optional<std::uint64_t> since = deps_.ms_since_start ? deps_.ms_since_start() : std::nullopt;
  Record hb{{"k", "hb"}};
  // Whole seconds, rounded down: 59999 ms gives 59. An unknown start gives 0, while an unknown
  // wall time below gives null.
  hb["up"] = since.value_or(0) / 1000;
  const auto wall = deps_.wall_ms ? deps_.wall_ms() : std::nullopt;
  hb["wall"] = wall ? Record(*wall) : Record(nullptr);
  add_process_counters(hb, deps_.counters ? deps_.counters->read() : platform::ProcessCounters{}, true);
  hb["mtLag"] = lag_value();
  const auto app = deps_.app ? deps_.app() : std::nullopt;
  hb["wins"] = app && app->window_count ? Record(app->window_count()) : Record(nullptr);
  hb["churn"] = deps_.window_events ? deps_.window_events->load() : 0;
  return hb;
}

// Reports on the probe posted by an earlier heartbeat and posts the next one when none is out. A
// probe posted at 60000 ms and run at 60040 makes the heartbeat at 120000 report 40; if it has
// still not run, that heartbeat reports 60000 and posts nothing. The first call has nothing to
// report and returns null.
Record JournalLoop::lag_value() {
  if (!deps_.probe) return nullptr;
  LagProbe& probe = *deps_.probe;
  const std::uint64_t now = deps_.ms_since_start ? deps_.ms_since_start().value_or(0) : 0;
  Record value = nullptr;
  bool post = false;
  if (probe.ever_posted.load()) {
    if (probe.pending.load()) {
      // The previous probe has not run: the main thread is that late.
      const std::uint64_t posted = probe.posted_ms.load();
      value = now > posted ? now - posted : 0;
    } else {
      value = probe.last_lag_ms.load();
      post = true;
    }
  } else {
    post = !probe.pending.load();
  }
  const auto app = deps_.app ? deps_.app() : std::nullopt;
  if (post && app && app->post_to_main) {
    // The state is set before posting, because the main thread may run the task before
    // post_to_main returns; setting pending afterwards would overwrite its answer.
    probe.posted_ms.store(now);
    probe.pending.store(true);
    probe.ever_posted.store(true);
    // The task takes its own copy of the clock but only a reference to the probe, so the probe
    // must outlive any posted task.
    auto clock = deps_.ms_since_start;
    const bool accepted =
        app->post_to_main([&probe, clock] { main_thread_probe(probe, clock ? clock().value_or(0) : 0); });
    // A refused task never runs to clear the flag itself; left set, it would block all later
    // probes.
    if (!accepted) probe.pending.store(false);
  }
  return value;
}

void journal_thread(JournalThreadDeps deps, std::string version) {
  JournalLoop loop(std::move(deps), std::move(version));
  loop.start();
  while (loop.turn()) {
  }
}

void journal_thread(std::shared_ptr<Queue> queue, std::string version, std::optional<std::string> web_version) {
  native::ensure_alt_stack();
  auto deps = real_journal_thread_deps(std::move(queue));
  // Has to be set before the dependencies are moved into the loop, whose start() writes the
  // environment record.
  deps.environment.web_version = std::move(web_version);
  journal_thread(std::move(deps), std::move(version));
}

}  // namespace zr::journal
