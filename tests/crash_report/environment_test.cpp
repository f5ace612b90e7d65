/*
 * Checks how the process's loaded modules and vital figures become journal records. A path is
 * sorted into a class, paths become a capped inventory, and record_environment writes the full
 * list while filling a KnownModules set. record_new_modules then compares a fresh list with that
 * set and writes the additions alone, so the same set has to be passed to both, in that order.
 * FakeSources supplies fixed readings and keeps the written records.
 */
#include "crash_report/environment.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using zr::journal::EnvironmentSources;
using zr::journal::KnownModules;
using zr::journal::ModuleImage;

struct ClassCase {
  const char* path;
  const char* cls;
};

TEST(ModuleClass, FirstRuleThatHoldsOnTheLowercasedPath) {
  // The application's folder lies under $HOME: "app" is tested first.
  const zr::journal::ClassRoots roots{"/home/Trader/apps/ZR", "/home/trader"};
  // Roots and paths are both compared in lowercase, and a root matches at a folder boundary. So
  // /home/trader/apps/zrx fails the "app" rule yet still lies under home and becomes "user", while
  // /home/trader2 fails that rule too and ends as "other".
  const ClassCase cases[] = {
      {"/home/trader/apps/zr/libplugin.so", "app"},
      {"/HOME/TRADER/Apps/zr/libPlugin.so", "app"},
      {"/home/trader/apps/zrx/lib.so", "user"},  // a longer folder name is not the app's folder
      {"/home/trader/.local/lib/libhook.so", "user"},
      {"/home/trader2/lib.so", "other"},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "sys"},
      {"/USR/lib/libm.so", "sys"},
      {"/lib64/ld-linux-x86-64.so.2", "sys"},
      {"/opt/x/libz.so", "other"},
      {"/tmp/libq.so", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::journal::module_class(c.path, roots), c.cls) << c.path;
  // An unset root must match nothing; taken as an empty prefix it would claim every path.
  EXPECT_EQ(zr::journal::module_class("/home/trader/lib.so", {}), "other");
}

// Sources with a fixed module list, recording what is written.
struct FakeSources {
  std::vector<ModuleImage> images;
  std::vector<json> written;
  zr::platform::FakeProcessCounters counters;

  // The lambdas hold this, so the returned sources must not outlive the FakeSources. They read
  // images when called, so modules added between two records show up in the second.
  EnvironmentSources make() {
    EnvironmentSources s;
    s.modules = [this] { return images; };
    s.exe_path = [] { return std::optional<std::string>("/home/trader/zr/zentavrill-ridivedaza"); };
    s.env = [](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return "/home/trader";
      return std::nullopt;
    };
    s.counters = &counters;
    // A count of zero stands for unknown and is written as null.
    s.cores = [] { return std::uint64_t{0}; };
    s.ram_mb = [] { return std::optional<std::uint64_t>(15890); };
    s.os_release = [] { return std::optional<std::string>(); };
    s.web_version = "2.44.1";
    s.wall_ms = [] { return std::optional<std::uint64_t>(1765800000000); };
    s.write = [this](json r) { written.push_back(std::move(r)); };
    return s;
  }
  void add(std::string path) { images.push_back(ModuleImage{std::move(path), 0, 0, 0}); }
};

TEST(EnvironmentRecord, FirstRecordListsEveryModuleAndNullsWhatCannotBeRead) {
  FakeSources f;
  f.add("/home/trader/zr/zentavrill-ridivedaza");
  f.add("");  // no path: neither listed nor counted
  f.add("/usr/lib/libgtk-3.so.0");
  f.add("/home/trader/hooks/libinject.so");
  f.add("/opt/vendor/libextra.so");
  // Private bytes, handles and threads, in that order. The 5 spare bytes show that privMB is
  // rounded down to 300; the missing handle count must become null.
  f.counters.counters = {std::uint64_t{300} * 1024 * 1024 + 5, std::nullopt, 17};
  KnownModules known;
  zr::journal::record_environment("2.0.51", known, false, f.make());
  ASSERT_EQ(f.written.size(), 1u);
  const json& env = f.written[0];
  // The whole record is compared, so an extra key fails too. modsNonMs is 2 because the "user" and
  // "other" modules are counted, while the "app" and "sys" ones are not.
  const json expected = {
      {"k", "env"},
      {"arch", "x86_64"},
      {"cores", nullptr},
      {"gdi", nullptr},
      {"handles", nullptr},
      {"mods", json::array({{{"n", "zentavrill-ridivedaza"}, {"o", "app"}},
                            {{"n", "libgtk-3.so.0"}, {"o", "sys"}},
                            {{"n", "libinject.so"}, {"o", "user"}},
                            {{"n", "libextra.so"}, {"o", "other"}}})},
      {"modsNonMs", 2},
      {"os", nullptr},
      {"privMB", 300},
      {"ra", nullptr},
      {"ramMB", 15890},
      {"thr", 17},
      {"usr", nullptr},
      {"v", "2.0.51"},
      {"wall", 1765800000000},
      {"wv2", "2.44.1"},
  };
  EXPECT_EQ(env, expected);
  EXPECT_EQ(known.size(), 4u);

  // The flag gives true under ra when set, and null, not false, when clear.
  zr::journal::record_environment("2.0.51", known, true, f.make());
  EXPECT_EQ(f.written.at(1)["ra"], true);
}

TEST(ModuleRecord, ANewModuleIsReportedOnceAndAnotherOfTheSameNameAndClassNever) {
  FakeSources f;
  f.add("/usr/lib/libc.so.6");
  KnownModules known;
  zr::journal::record_environment("2.0.51", known, false, f.make());
  zr::journal::record_new_modules(known, f.make());
  EXPECT_EQ(f.written.size(), 1u) << "nothing new: no record";

  f.add("/home/trader/plugins/libhelper.so");
  f.add("/usr/lib32/libc.so.6");  // same name and class as one already known
  zr::journal::record_new_modules(known, f.make());
  ASSERT_EQ(f.written.size(), 2u);
  EXPECT_EQ(f.written[1],
            (json{{"k", "mods"}, {"add", json::array({{{"n", "libhelper.so"}, {"o", "user"}}})}, {"newNonMs", 1}}));
  // The call before also put libhelper.so in known, so the same list now yields no record.
  zr::journal::record_new_modules(known, f.make());
  EXPECT_EQ(f.written.size(), 2u);
}

TEST(ModuleInventory, OnlyTheFirst512EntriesCount) {
  FakeSources f;
  // Paths run from lib0.so to lib512.so; the 513th entry falls past the cap, which leaves
  // lib511.so last.
  for (int i = 0; i < 513; ++i) f.add("/opt/m/lib" + std::to_string(i) + ".so");
  const auto inv = zr::journal::module_inventory(f.make());
  EXPECT_EQ(inv.modules.size(), 512u);
  EXPECT_EQ(inv.non_ms, 512u);
  EXPECT_EQ(inv.modules.back().name, "lib511.so");
}

TEST(ModuleInventory, ANameThatIsNotTextIsWrittenWithReplacementCharacters) {
  FakeSources f;
  // Neither byte can occur in UTF-8, and nlohmann's dump throws on such text by default. Each must
  // come out as U+FFFD, the bytes EF BF BD, for the record to be written at all.
  f.add("/opt/m/lib\xff\xfe.so");
  KnownModules known;
  zr::journal::record_environment("2.0.51", known, false, f.make());
  const std::string line = zr::journal::journal_line(f.written.at(0));
  EXPECT_NE(line.find("\"n\":\"lib\xEF\xBF\xBD\xEF\xBF\xBD.so\""), std::string::npos) << line;
}

TEST(ProcStatus, PrivateBytesAreAnonymousMemoryPlusSwap) {
  // 2048 kB + 1024 kB = 3072 kB, times 1024 for bytes.
  const auto c = zr::platform::parse_proc_status("Name:\tx\nRssAnon:\t  2048 kB\nVmSwap:\t  1024 kB\nThreads:\t9\n");
  EXPECT_EQ(c.private_bytes, std::uint64_t{3072} * 1024);
  EXPECT_EQ(c.threads, 9u);
  // Swap without RssAnon gives no figure, since the sum would be a part passed off as the total.
  const auto none = zr::platform::parse_proc_status("Name:\tx\nVmSwap: 5 kB\n");
  EXPECT_FALSE(none.private_bytes);
  EXPECT_FALSE(none.threads);
}

TEST(ProcessCounters, TheRealOnesAreRead) {
  const auto c = zr::platform::linux_process_counters().read();
  ASSERT_TRUE(c.private_bytes && c.handles && c.threads);
  EXPECT_GT(*c.private_bytes, 0u);
  EXPECT_GE(*c.handles, 3u);  // at least the standard streams
  EXPECT_GE(*c.threads, 1u);
}

// The real inventory sees a library loaded after start-up from a folder under
// $HOME as one new "user" module.
TEST(ModuleRecord, ALibraryLoadedFromHomeIsOneNewUserModule) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const auto folder = std::filesystem::path(home) / (".zr-mods-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto lib = folder / "libzr_home_probe.so";
  std::filesystem::copy_file(ZR_TEST_USER_LIBRARY, lib, std::filesystem::copy_options::overwrite_existing);

  std::vector<json> written;
  EnvironmentSources s = zr::journal::real_environment_sources();
  // The readings still come from the live process; swapping the writer keeps the records in this
  // test.
  s.write = [&](json r) { written.push_back(std::move(r)); };
  KnownModules known;
  zr::journal::record_environment("2.0.51", known, false, s);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_GT(written[0]["mods"].size(), 3u);
  EXPECT_EQ(written[0]["mods"][0]["o"], "app");
  EXPECT_EQ(written[0]["os"].is_string(), true);

  void* handle = ::dlopen(lib.c_str(), RTLD_NOW);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  // The library has to stay loaded until this returns, or it would be missing from the list.
  zr::journal::record_new_modules(known, s);
  ::dlclose(handle);
  // Cleaned up ahead of the remaining checks, since a failed ASSERT leaves the test at once.
  std::filesystem::remove_all(folder);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1]["add"], json::array({{{"n", "libzr_home_probe.so"}, {"o", "user"}}}));
  EXPECT_EQ(written[1]["newNonMs"], 1);
}

}  // namespace
