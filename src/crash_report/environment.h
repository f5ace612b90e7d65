#pragma once
// The journal's picture of the machine and the process: the loaded-module
// inventory with each module's class, the environment record ("env") and the
// record of newly loaded modules ("mods").
//
// On Linux the inventory is the dynamic linker's list (dl_iterate_phdr): the
// executable first (its path from /proc/self/exe), then every shared object
// with a path. Entries without one (the kernel's vDSO) are skipped. Classes,
// the first rule that holds, on the ASCII-lowercased path:
// - "sys": below "/usr/" or "/lib" (the system's libraries);
// - "app": below the executable's folder;
// - "user": below $HOME;
// - "other": anything else.
// "ms" names the platform vendor's own program folders, which Linux does not
// have: it is never produced, so "modsNonMs" counts "user" and "other".
// "os" is the kernel release (uname), "wv2" the web engine's version.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crash_report/journal.h"
#include "platform/process_counters.h"

namespace zr::journal {

inline constexpr std::size_t kMaxModules = 512;

// One object the dynamic linker has mapped: its path, the address its
// addresses are relative to, and the span of its loaded segments.
struct ModuleImage {
  std::string path;
  std::uintptr_t base = 0;
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;  // one past the last byte
};

// The real list, at most 512 entries, the executable first.
std::vector<ModuleImage> loaded_module_images();

struct LoadedModule {
  std::string name;
  std::string_view cls;  // "sys", "app", "user" or "other"
};

struct ModuleInventory {
  std::vector<LoadedModule> modules;
  std::size_t non_ms = 0;
};

// The folders the classes are told by, as given (they are lowercased here).
struct ClassRoots {
  std::optional<std::string> app_folder;  // the executable's folder
  std::optional<std::string> home;
};

std::string_view module_class(std::string_view path, const ClassRoots& roots);
// The part after the last "/", the whole path without one.
std::string module_name(std::string_view path);
// The key that tells modules apart: name, U+0001, class.
std::string module_key(const LoadedModule& module);

using KnownModules = std::set<std::string>;

// What the two records are built from; the real sources by default.
struct EnvironmentSources {
  std::function<std::vector<ModuleImage>()> modules = loaded_module_images;
  std::function<std::optional<std::string>()> exe_path;
  std::function<std::optional<std::string>(std::string_view)> env;
  const platform::ProcessCounterSource* counters = &platform::linux_process_counters();
  std::function<std::uint64_t()> cores;  // 0 when unknown
  std::function<std::optional<std::uint64_t>()> ram_mb;
  std::function<std::optional<std::string>()> os_release;
  std::optional<std::string> web_version;  // "major.minor.micro"
  std::function<std::optional<std::uint64_t>()> wall_ms;
  // Stamps and appends a finished record.
  std::function<void(Record)> write;
  // Hears every module list taken (the native crash writer's module table).
  std::function<void(const std::vector<ModuleImage>&)> on_modules;
};

// Fills everything but `web_version`, `write` and `on_modules` from the
// running process.
EnvironmentSources real_environment_sources();

ModuleInventory module_inventory(const EnvironmentSources& sources);

// "privMB", "handles", "gdi" and "usr" (and "thr" when asked) from one read.
void add_process_counters(Record& record, const platform::ProcessCounters& counters, bool with_threads);

void record_environment(std::string_view version, KnownModules& known, bool trimmed, const EnvironmentSources& sources);
void record_new_modules(KnownModules& known, const EnvironmentSources& sources);

}  // namespace zr::journal
