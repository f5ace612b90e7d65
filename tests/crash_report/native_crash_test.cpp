/*
 * Checks the native crash line at three levels. The line builder is called with fixed inputs and
 * its exact text compared, including the 512-byte limit. Real crashes happen in a child program
 * that run_child spawns: it waits for the death and returns the signal, the parsed journal lines
 * and the marker file. The last test installs the handlers in this very process and looks at them
 * with sigaction. Tests with real signal handling derive from SignalTest, which skips them in a
 * sanitizer build.
 */
#include "crash_report/native.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crash_report/sanitized.h"
#include "crash_report/temp_dir.h"

// POSIX leaves this declaration to the program; run_child passes it on, so the child gets the same
// environment.
extern char** environ;

namespace {

using nlohmann::json;
using zr::journal::native::build_native_crash_line;
using zr::journal::native::LineInputs;

std::string line_of(const LineInputs& in) {
  // Left uninitialized, since only the returned number of bytes is copied out. A length of 0 gives
  // the empty string that stands for no line.
  char out[zr::journal::native::kLineCap];
  return std::string(out, build_native_crash_line(in, out));
}

TEST(NativeCrashLine, IsBuiltPieceByPiece) {
  const std::string name200(200, 'a');
  // 191 ASCII bytes then "é" (2 bytes): the cut falls before the "é".
  const std::string cut_before_two_bytes = std::string(191, 'b') + "\xC3\xA9" + "tail";
  struct Case {
    const char* what;
    LineInputs in;
    std::string expected;
  };
  // Of the first two flags, one says whether a module was found and the other whether its name is
  // known. No module makes both `mod` and `off` null; a module without a name gives "?" and keeps
  // its offset, even when that is 0.
  const Case cases[] = {
      {"a module, main thread",
       {11, true, true, "libcrash.so", 0x1A2B, true, 1234, "4242-17"},
       R"({"k":"native","code":"0x0000000B","mod":"libcrash.so","off":"0x1A2B","mt":true,"t":1234,"sid":"4242-17"})"
       "\n"},
      {"no module, another thread",
       {6, false, false, "", 0, false, 0, "1-0"},
       R"({"k":"native","code":"0x00000006","mod":null,"off":null,"mt":false,"t":0,"sid":"1-0"})"
       "\n"},
      {"offset 0 and an unknown name",
       {0x8000000B, true, false, "", 0, false, 5, "1-0"},
       R"({"k":"native","code":"0x8000000B","mod":"?","off":"0x0","mt":false,"t":5,"sid":"1-0"})"
       "\n"},
      {"quotation mark, backslash and a control character",
       {11, true, true,
        "a\"b\\c\x1f"
        "d.so",
        1, false, 0, "1-0"},
       R"({"k":"native","code":"0x0000000B","mod":"a\"b\\c\u001Fd.so","off":"0x1","mt":false,"t":0,"sid":"1-0"})"
       "\n"},
      {"invalid UTF-8 stands for U+FFFD",
       {11, true, true, "x\xff\xc3(y", 2, false, 0, "1-0"},
       "{\"k\":\"native\",\"code\":\"0x0000000B\",\"mod\":\"x\xEF\xBF\xBD\xEF\xBF\xBD(y\",\"off\":\"0x2\","
       "\"mt\":false,\"t\":0,\"sid\":\"1-0\"}\n"},
      {"the name is cut at 192 bytes",
       {11, true, true, name200, 0xFFFFFFFFFFFFFFFF, true, 18446744073709551615u, "1-0"},
       R"({"k":"native","code":"0x0000000B","mod":")" + std::string(192, 'a') +
           R"(","off":"0xFFFFFFFFFFFFFFFF","mt":true,"t":18446744073709551615,"sid":"1-0"})"
           "\n"},
      {"the cut falls before a character that would not fit",
       {11, true, true, cut_before_two_bytes, 3, true, 1, "1-0"},
       R"({"k":"native","code":"0x0000000B","mod":")" + std::string(191, 'b') +
           R"(","off":"0x3","mt":true,"t":1,"sid":"1-0"})"
           "\n"},
      {"a 60-byte session id",
       {11, true, true, name200, 0xFFFFFFFFFFFFFFFF, false, 18446744073709551615u,
        std::string_view(name200).substr(0, 60)},
       R"({"k":"native","code":"0x0000000B","mod":")" + std::string(192, 'a') +
           R"(","off":"0xFFFFFFFFFFFFFFFF","mt":false,"t":18446744073709551615,"sid":")" + std::string(60, 'a') +
           "\"}\n"},
  };
  for (const auto& c : cases) {
    const std::string line = line_of(c.in);
    EXPECT_EQ(line, c.expected) << c.what;
    EXPECT_LE(line.size(), 512u) << c.what;
    EXPECT_TRUE(json::accept(line)) << c.what;
  }
}

TEST(NativeCrashLine, ASessionIdThatDoesNotFitWritesNothing) {
  const std::string name(200, 'a');
  // With the longest name, offset and time, everything before the session id
  // takes 305 bytes and its closing 3: room for 204 bytes.
  LineInputs in{11, true, true, name, 0xFFFFFFFFFFFFFFFF, false, 18446744073709551615u, ""};
  const std::string sid_fits(204, 's');
  const std::string sid_too_long(205, 's');
  // 305 bytes before the id, 204 for it and 3 after it make exactly 512. One byte more would need
  // 513, and then the whole line is given up, because a shortened one would not be valid JSON.
  in.sid = sid_fits;
  EXPECT_EQ(line_of(in).size(), 512u);
  in.sid = sid_too_long;
  EXPECT_EQ(line_of(in), "");
}

// ---- real crashes, in a child process -------------------------------------

struct ChildEnd {
  int signal = 0;  // 0 when it did not die of a signal
  std::vector<json> lines;
  std::string marker;
};

// Signal handling of our own, which a sanitizer build's runtime claims.
class SignalTest : public TempDir {
 protected:
  void SetUp() override {
#if defined(ZR_SANITIZED)
    // Returns from SetUp at once, so the folder below is not prepared and the test body does not
    // run.
    GTEST_SKIP() << "the sanitizer runtime owns the fault signals in this build";
#endif
    TempDir::SetUp();
  }
};

class NativeCrash : public SignalTest {
 protected:
  ChildEnd run_child(const std::string& mode, std::filesystem::path journal = {}) {
    if (journal.empty()) journal = dir_ / "pm-crash.jsonl";
    const auto marker = dir_ / "marker";
    std::vector<std::string> args = {ZR_NATIVE_CRASH_CHILD, mode, journal.string(), marker.string()};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change or go away before the
    // spawn. The list has to end in a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildEnd end;
    // A child that exits by itself, for example with 4 for an unknown mode, leaves signal at 0,
    // which none of the expected deaths matches.
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    const std::string text = read(journal);
    std::size_t at = 0;
    while (at < text.size()) {
      const auto nl = text.find('\n', at);
      // Every line must end in a line feed, the last one too; without it the loop stops, since
      // there is no complete record to parse.
      EXPECT_NE(nl, std::string::npos) << "a line without its line feed";
      if (nl == std::string::npos) break;
      end.lines.push_back(json::parse(text.substr(at, nl - at)));
      at = nl + 1;
    }
    // The child only appends to this file and run_child does not clear it, so a test that runs
    // several children and compares the marker deletes it in between.
    end.marker = read(marker);
    return end;
  }
};

// Where the faulting function lies in the test library, from its symbols.
struct SymbolSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

SymbolSpan faulting_function_span() {
  void* lib = ::dlopen(ZR_CRASH_TARGET_LIB, RTLD_NOW);
  EXPECT_NE(lib, nullptr);
  void* fn = ::dlsym(lib, "zr_crash_target_write_null");
  Dl_info info{};
  void* extra = nullptr;
  // RTLD_DL_SYMENT asks for the symbol table entry as well, which holds the function's size; a
  // plain address lookup gives no end.
  EXPECT_NE(::dladdr1(fn, &info, &extra, RTLD_DL_SYMENT), 0);
  const auto* sym = static_cast<const ElfW(Sym)*>(extra);
  // In a shared library st_value counts from the load base and not from address 0 of the process.
  // So the span fits the offset in the journal even though the child loads the library elsewhere.
  return {sym->st_value, sym->st_value + sym->st_size};
}

// Drops the leading "0x" and reads the rest as hexadecimal.
std::uint64_t hex_of(const json& off) { return std::stoull(off.get<std::string>().substr(2), nullptr, 16); }

TEST_F(NativeCrash, AFaultInALibraryNamesItsFileAndTheOffsetInTheFaultingFunction) {
  const auto span = faulting_function_span();
  const std::string lib_name = std::filesystem::path(ZR_CRASH_TARGET_LIB).filename().string();
  for (const auto& [mode, main_thread] : {std::pair{"segv-main", true}, std::pair{"segv-thread", false}}) {
    // The journal is opened for appending, so the line of the first mode would still be there and
    // make the count two.
    std::filesystem::remove(dir_ / "pm-crash.jsonl");
    const auto end = run_child(mode);
    EXPECT_EQ(end.signal, SIGSEGV) << mode;
    ASSERT_EQ(end.lines.size(), 1u) << mode;
    const json& line = end.lines[0];
    EXPECT_EQ(line["code"], "0x0000000B");
    EXPECT_EQ(line["mod"], lib_name);
    // The offset only has to lie inside the function, from its first byte up to but not including
    // its end, because the exact instruction depends on the build.
    const auto off = hex_of(line["off"]);
    EXPECT_GE(off, span.from) << mode;
    EXPECT_LT(off, span.to) << mode;
    EXPECT_EQ(line["mt"], main_thread) << mode;
    EXPECT_EQ(line["sid"], "4242-17");
    EXPECT_TRUE(line["t"].is_number_unsigned());
  }
}

TEST_F(NativeCrash, EachWayOfDyingGivesOneLineAndTheSameDeath) {
  struct Case {
    const char* mode;
    int signal;
    const char* code;
    bool module;
  };
  // heap-jump runs into a page that belongs to no module, so `mod` and `off` are null. The aborts
  // happen inside a library and do name one. In two-threads both threads fault at nearly the same
  // time, yet one line may appear. With overflow no stack is left for a handler, so it needs the
  // alternate one that the child sets up.
  const Case cases[] = {
      {"heap-jump", SIGSEGV, "0x0000000B", false},  {"abort", SIGABRT, "0x00000006", true},
      {"double-free", SIGABRT, "0x00000006", true}, {"corrupt-heap", SIGABRT, "0x00000006", true},
      {"two-threads", SIGSEGV, "0x0000000B", true}, {"overflow", SIGSEGV, "0x0000000B", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "pm-crash.jsonl");
    const auto end = run_child(c.mode);
    EXPECT_EQ(end.signal, c.signal) << c.mode;
    ASSERT_EQ(end.lines.size(), 1u) << c.mode;
    EXPECT_EQ(end.lines[0]["code"], c.code) << c.mode;
    EXPECT_EQ(end.lines[0]["mod"].is_null(), !c.module) << c.mode << ": " << end.lines[0].dump();
    EXPECT_EQ(end.lines[0]["off"].is_null(), !c.module) << c.mode;
  }
}

TEST_F(NativeCrash, ThePreviousHandlerRunsAfterTheLineAndCannotLeadBackIntoIt) {
  // In "reentry" the earlier handler calls ours again. "back" shows that this call returned, and
  // the single line that it wrote nothing more. Both handlers then restore the default action, so
  // the repeated fault still ends in SIGSEGV.
  for (const auto& [mode, marker] : {std::pair{"previous", "previous\n"}, std::pair{"reentry", "previous\nback\n"}}) {
    std::filesystem::remove(dir_ / "pm-crash.jsonl");
    std::filesystem::remove(dir_ / "marker");
    const auto end = run_child(mode);
    EXPECT_EQ(end.signal, SIGSEGV) << mode;
    EXPECT_EQ(end.lines.size(), 1u) << mode;
    EXPECT_EQ(end.marker, marker) << mode;
  }
}

TEST_F(NativeCrash, TheCrashNoteHookHearsWhatTheLineSaidOnceBeforeTheChaining) {
  const auto end = run_child("note");
  EXPECT_EQ(end.signal, SIGSEGV);
  EXPECT_EQ(end.lines.size(), 1u);
  // Signal 11, code 11 and a known module: the same facts as in the line, and a single note, so
  // the hook ran once.
  EXPECT_EQ(end.marker, "note 11 11 module\n");
}

TEST_F(NativeCrash, AJournalThatCannotBeOpenedLosesTheLineButNotTheCrash) {
  // The parent folder does not exist, so the file cannot be opened. The child must still die of
  // its fault, and nothing may create the folder.
  const auto end = run_child("segv-main", dir_ / "missing" / "pm-crash.jsonl");
  EXPECT_EQ(end.signal, SIGSEGV);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// ---- the handlers kept in place --------------------------------------------

bool is_ours(int sig) {
  struct sigaction a {};
  ::sigaction(sig, nullptr, &a);
  // The flag is looked at first because Linux keeps both kinds of handler in the same storage;
  // only with SA_SIGINFO is sa_sigaction the valid one.
  return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == &zr::journal::native::crash_signal_handler;
}

// Only its address matters: it is neither our handler nor the one that was there before.
void foreign_handler(int) {}

class NativeHandlers : public SignalTest {};

TEST_F(NativeHandlers, AHandlerResetToThePreviousIsPutBackAForeignOneIsLeft) {
  namespace native = zr::journal::native;
  // Without a published target this call has to do nothing, which holds only as long as no earlier
  // test in this process has prepared one.
  native::install_crash_handlers();
  EXPECT_FALSE(is_ours(SIGSEGV)) << "nothing is installed before the target is published";
  ASSERT_TRUE(native::prepare_native_target((dir_ / "pm-crash.jsonl").string(), "1-0"));
  native::install_crash_handlers();
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT}) EXPECT_TRUE(is_ours(sig)) << sig;

  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGSEGV, &dfl, nullptr);  // what was there before ours
  struct sigaction foreign {};
  foreign.sa_handler = foreign_handler;
  ::sigaction(SIGBUS, &foreign, nullptr);
  // SIGSEGV is back at what it had before ours, so ours is put in again. SIGBUS holds a handler
  // that someone else set later, and replacing it would take the signal from its new owner.
  // SIGABRT was not touched and stays ours.
  native::keep_crash_handlers();
  EXPECT_TRUE(is_ours(SIGSEGV));
  struct sigaction now {};
  ::sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &foreign_handler);
  EXPECT_TRUE(is_ours(SIGABRT));
}

}  // namespace
