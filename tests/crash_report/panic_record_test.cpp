#include "crash_report/panic.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "crash_report/journal.h"
#include "crash_report/temp_dir.h"

namespace {

using nlohmann::json;

class PanicRecord : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    // One data folder for the whole program: the path is published once.
    static const std::filesystem::path data = dir_.parent_path() / ("zr-panic-data-" + std::to_string(::getpid()));
    zr::journal::publish_journal_path(data);
    journal_ = *zr::journal::journal_path();
    std::filesystem::remove(journal_);
  }
  std::vector<json> records() const {
    std::vector<json> out;
    std::istringstream in(read(journal_));
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  std::filesystem::path journal_;
};

TEST_F(PanicRecord, TheWholeMessageIsWrittenRedactedWithItsPlace) {
  const std::string key = "0x" + std::string(64, 'b');
  const std::string message = std::string(100000, 'm') + " near " + key;
  zr::journal::record_panic({message, "src/x.cpp", 42});
  zr::journal::record_panic({std::nullopt, "src/y.cpp", 7});
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["k"], "panic");
  EXPECT_EQ(r[0]["at"], "src/x.cpp:42");
  EXPECT_EQ(r[0]["msg"], std::string(100000, 'm') + " near [REDACTED-PK]");
  EXPECT_TRUE(r[1]["msg"].is_null());
  EXPECT_EQ(r[1]["at"], "src/y.cpp:7");
  EXPECT_EQ(journal_.parent_path().filename(), "crash");
}

TEST_F(PanicRecord, TheLineIsOnDiskBeforeTheEarlierHandlerRunsAndReentryOnlyChains) {
  int earlier_calls = 0;
  bool line_was_there = false;
  zr::app::install_fatal_handler([&](const zr::app::FatalInfo& info) {
    ++earlier_calls;
    line_was_there = read(journal_).find("\"panic\"") != std::string::npos;
    // A fatal error inside a handler goes only to the handlers before it.
    if (earlier_calls == 1) zr::app::report_fatal({std::string("again"), "h.cpp", 1});
    (void)info;
  });
  zr::app::install_fatal_handler([](const zr::app::FatalInfo& info) {
    zr::journal::record_panic(info);
    // Re-entering from the journal's own handler must not write twice or loop.
    zr::app::report_fatal({std::string("inner"), "j.cpp", 2});
  });
  zr::app::report_fatal({std::string("outer"), "o.cpp", 3});
  EXPECT_TRUE(line_was_there);
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["msg"], "outer");
  // outer and inner (chained past the journal); "again", raised inside the
  // oldest handler, has no handler before it and is only printed.
  EXPECT_EQ(earlier_calls, 2);
}

TEST_F(PanicRecord, TwoThreadsGiveTwoLines) {
  std::thread a([] { zr::journal::record_panic({std::string("a"), "a.cpp", 1}); });
  std::thread b([] { zr::journal::record_panic({std::string("b"), "b.cpp", 2}); });
  a.join();
  b.join();
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NE(r[0]["msg"], r[1]["msg"]);
}

}  // namespace
