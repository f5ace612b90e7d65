#include "common/async/runtime.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "common/async/main_thread.h"
#include "main/app_commands.h"

namespace zr::async {
namespace {

using namespace std::chrono_literals;

// The dispatcher over the table's stand-in rows on a real runtime; answers
// hop back through a queue the test drains.
struct RuntimeTest : ::testing::Test {
  std::atomic<int> starts{0};
  Runtime runtime{Runtime::Options{.io_threads = 2, .blocking_threads = 1, .on_start = [this] { ++starts; }}};
  rules::MainWindowGone gone;
  rules::WindowRules window_rules{rules::PageTrust::AppOnly, gone};
  std::mutex hops_mu;
  std::vector<std::function<void()>> hops;

  std::unique_ptr<cmd::Dispatcher> make(cmd::CommandTable table) {
    return std::make_unique<cmd::Dispatcher>(std::move(table), window_rules, cmd::tasks_on(runtime),
                                             [this](std::function<void()> fn) {
                                               std::lock_guard lock(hops_mu);
                                               hops.push_back(std::move(fn));
                                             });
  }

  // Dispatches and waits (briefly) for the answer to come back.
  std::string call(cmd::Dispatcher& d, std::string_view name, std::string_view args_json) {
    auto answer = std::make_shared<std::promise<std::string>>();
    json::Value args = json::parse_strict(args_json).value();
    shell::Reply reply([answer](bool ok, std::string text) { answer->set_value((ok ? "ok " : "err ") + text); });
    const shell::Caller main{"main", "zentavrill://app/index.html", {}};
    if (!d.dispatch(name, args, main, reply)) return "unhandled";
    auto f = answer->get_future();
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      std::vector<std::function<void()>> ready;
      {
        std::lock_guard lock(hops_mu);
        ready.swap(hops);
      }
      for (auto& fn : ready) fn();
      if (f.wait_for(1ms) == std::future_status::ready) return f.get();
    }
    return "no answer";
  }
};

TEST_F(RuntimeTest, TheFirstAsynchronousCommandStartsItOnce) {
  auto d = make(app::command_table_rows());
  EXPECT_EQ(call(*d, "signer_clear", "{}"), "err signer_clear: not available in this build");
  EXPECT_FALSE(runtime.started());
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(call(*d, "stop_all_streams", "{}"), "err stop_all_streams: not available in this build");
  EXPECT_EQ(call(*d, "export_crash_report", "{}"), "err export_crash_report: not available in this build");
  EXPECT_TRUE(runtime.started());
  EXPECT_EQ(starts, 1);
}

TEST_F(RuntimeTest, AThrowingTaskAnswersItsCallAndSparesTheRest) {
  cmd::CommandTable table = app::command_table_rows();
  ASSERT_TRUE(table.set_body(cmd::CommandId::stop_stream,
                             [](const cmd::Call&) -> cmd::Answer { throw std::runtime_error("boom"); }));
  auto d = make(std::move(table));
  EXPECT_EQ(call(*d, "stop_stream", "{}"), "err command stop_stream failed");

  // Work that throws outside any command ends only itself: both workers
  // still serve the calls after it.
  for (int i = 0; i < 4; ++i) runtime.post([] { throw std::runtime_error("stray"); });
  auto task = runtime.spawn([](TaskContext) -> boost::asio::awaitable<void> {
    throw std::runtime_error("task");
    co_return;
  });
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(call(*d, "net_request", R"({"method":"GET","url":"x"})"), "err net_request: not available in this build");
  std::promise<void> blocking_ran;
  runtime.post_blocking([&] { blocking_ran.set_value(); });
  EXPECT_EQ(blocking_ran.get_future().wait_for(10s), std::future_status::ready);
  auto ended = std::make_shared<std::promise<TaskOutcome>>();
  task.on_end([ended](TaskOutcome o) { ended->set_value(o); });
  auto outcome = ended->get_future();
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(outcome.get(), TaskOutcome::failed);
}

// A runtime whose last owner lets go on one of its own threads (an io thread
// or a blocking one) is stopped there and joined elsewhere: the work it had
// queued is released unrun, once, and nothing runs in freed pools.
TEST(RuntimeOwnThreads, LettingGoOnItsOwnThreadStopsItAndReleasesTheQueuedWork) {
  struct Released {
    explicit Released(std::shared_ptr<std::promise<void>> d) : done(std::move(d)) {}
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() { done->set_value(); }
    std::shared_ptr<std::promise<void>> done;
  };
  for (int round = 0; round < 20; ++round)
    for (const bool on_blocking : {false, true}) {
      auto owner = std::make_shared<std::unique_ptr<Runtime>>(
          std::make_unique<Runtime>(Runtime::Options{.io_threads = 1, .blocking_threads = 1, .on_start = {}}));
      Runtime& runtime = **owner;
      const auto post = [&runtime, on_blocking](std::function<void()> fn) {
        on_blocking ? runtime.post_blocking(std::move(fn)) : runtime.post(std::move(fn));
      };
      // The pool's one thread waits at the gate, so both pieces below are
      // queued before the first of them lets go.
      std::promise<void> gate;
      auto gate_open = gate.get_future().share();
      post([gate_open] { gate_open.wait(); });
      post([owner] { owner->reset(); });
      auto released = std::make_shared<std::promise<void>>();
      auto queued_ran = std::make_shared<std::atomic<bool>>(false);
      post([guard = std::make_shared<Released>(released), queued_ran] { *queued_ran = true; });
      gate.set_value();
      ASSERT_EQ(released->get_future().wait_for(10s), std::future_status::ready) << "round " << round;
      EXPECT_FALSE(*queued_ran);
    }
}

TEST(MainThreadPoster, RunsWorkOnTheMainContextUntilClosed) {
  MainThreadPoster poster;
  // Work posted before the loop owns the context waits for it all the same.
  std::thread::id early_ran_on;
  std::thread([&] { poster.post([&] { early_ran_on = std::this_thread::get_id(); }); }).join();
  EXPECT_EQ(early_ran_on, std::thread::id());
  // The test thread is the main loop's from here on.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  std::thread::id ran_on;
  bool accepted = false;
  std::thread([&] { accepted = poster.post([&] { ran_on = std::this_thread::get_id(); }); }).join();
  EXPECT_TRUE(accepted);
  for (int i = 0; i < 1000 && ran_on == std::thread::id(); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(early_ran_on, std::this_thread::get_id());
  // On the owning thread itself the work runs before post returns.
  bool inline_ran = false;
  EXPECT_TRUE(poster.post([&] { inline_ran = true; }));
  EXPECT_TRUE(inline_ran);

  // Queued before the close, dropped by it; refused after it.
  bool late_ran = false;
  std::thread([&] { accepted = poster.post([&] { late_ran = true; }); }).join();
  EXPECT_TRUE(accepted);
  poster.close();
  EXPECT_FALSE(poster.post([] {}));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(late_ran);
  EXPECT_FALSE(MainThreadPoster().post(nullptr));
  g_main_context_release(nullptr);
}

}  // namespace
}  // namespace zr::async
