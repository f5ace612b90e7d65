/*
 * Builds two journal records about the running process: a full picture of machine and modules, and
 * a later list of the modules that have appeared since. Both take the module list through the same
 * steps: fetch the images, let the listener hear them, drop entries without a path, class the
 * rest. They share the caller's set of known modules, which the full picture fills and the later
 * record compares against and extends. The full picture therefore has to come first, or the later
 * record reports the whole inventory as new. Facts arrive through replaceable source functions,
 * and an unset one leads to null or an empty list.
 */
#include "crash_report/environment.h"

#include <link.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app_state/process_state.h"

namespace zr::journal {
namespace {

// Works on bytes and ignores the locale, so the bytes of a UTF-8 path outside ASCII pass through
// unchanged. The result serves comparisons; module names are cut from the original path and keep
// their case.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// substr clamps to the length of `s`, so a path shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The folder with one "/" after it, so "/opt/app" does not claim "/opt/apps".
std::optional<std::string> as_prefix(const std::optional<std::string>& folder) {
  // An unset or empty folder gives no prefix, and its class is then not tested at all.
  if (!folder || folder->empty()) return std::nullopt;
  // "/opt/App//" becomes "/opt/app" here and "/opt/app/" on return. The loop stops at one
  // character, so "/" survives for the root test.
  std::string p = ascii_lower(*folder);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return std::nullopt;  // a root "folder" would claim everything
  return p + "/";
}

// "/opt/app/zr" gives "/opt/app". A program directly below the root, such as "/zr", gives nothing,
// so no module is classed "app".
std::optional<std::string> parent_folder(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const auto slash = path->rfind('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  return path->substr(0, slash);
}

ClassRoots roots_of(const EnvironmentSources& sources) {
  ClassRoots roots;
  if (sources.exe_path) roots.app_folder = parent_folder(sources.exe_path());
  if (sources.env) roots.home = sources.env("HOME");
  return roots;
}

ModuleInventory inventory_of(const std::vector<ModuleImage>& images, const EnvironmentSources& sources) {
  ModuleInventory inv;
  const ClassRoots roots = roots_of(sources);
  // The cap applies to the raw list, before entries without a path are dropped. It also holds when
  // a replaced source returns a longer list.
  const std::size_t n = images.size() < kMaxModules ? images.size() : kMaxModules;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& path = images[i].path;
    if (path.empty()) continue;
    LoadedModule m{module_name(path), module_class(path, roots)};
    if (m.cls == "user" || m.cls == "other") ++inv.non_ms;
    inv.modules.push_back(std::move(m));
  }
  return inv;
}

// The listener gets the unfiltered list with the address spans, including entries without a path
// that the inventory later drops.
std::vector<ModuleImage> take_images(const EnvironmentSources& sources) {
  auto images = sources.modules ? sources.modules() : std::vector<ModuleImage>{};
  if (sources.on_modules) sources.on_modules(images);
  return images;
}

Record module_object(const LoadedModule& m) { return Record{{"n", m.name}, {"o", m.cls}}; }

Record nullable(const std::optional<std::uint64_t>& v) { return v ? Record(*v) : Record(nullptr); }

std::optional<std::string> read_exe_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink neither terminates the buffer nor reports truncation. A result that fills the buffer
  // may be cut short, so it counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

int collect_image(dl_phdr_info* info, std::size_t, void* data) {
  auto& out = *static_cast<std::vector<ModuleImage>*>(data);
  // A nonzero return ends the dl_iterate_phdr walk.
  if (out.size() >= kMaxModules) return 1;
  ModuleImage image;
  const bool executable = out.empty();
  if (executable) {
    // The program itself comes first, with an empty name.
    image.path = read_exe_path().value_or("");
  } else if (info->dlpi_name && info->dlpi_name[0] == '/') {
    image.path = info->dlpi_name;
  }
  image.base = info->dlpi_addr;
  bool any = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // p_vaddr is relative to the load address, so both have to be added to get a real address.
    const std::uintptr_t from = info->dlpi_addr + ph.p_vaddr;
    const std::uintptr_t to = from + ph.p_memsz;
    // Widens the span over the loaded segments. `any` is needed because `start` begins at 0, which
    // no real address would undercut. With base 0x1000 and segments at 0x0 (size 0x500) and 0x2000
    // (size 0x100), the span is 0x1000 to 0x3100.
    if (!any || from < image.start) image.start = from;
    if (!any || to > image.end) image.end = to;
    any = true;
  }
  // A skipped entry still uses up one of the 512, as every enumerated one does.
  out.push_back(std::move(image));
  return 0;
}

}  // namespace

std::vector<ModuleImage> loaded_module_images() {
  std::vector<ModuleImage> out;
  out.reserve(64);
  dl_iterate_phdr(collect_image, &out);
  return out;
}

std::string_view module_class(std::string_view path, const ClassRoots& roots) {
  const std::string p = ascii_lower(path);
  // The order decides overlaps: a program in "/usr/bin" has its own files classed "sys", and one
  // installed below $HOME has them classed "app", not "user". "/lib" has no closing slash so that
  // "/lib64" matches too.
  if (starts_with(p, "/usr/") || starts_with(p, "/lib")) return "sys";
  if (auto app = as_prefix(roots.app_folder); app && starts_with(p, *app)) return "app";
  if (auto home = as_prefix(roots.home); home && starts_with(p, *home)) return "user";
  return "other";
}

std::string module_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Two files with the same name and class share a key even when their folders differ, while the
// same name in two classes gives two keys.
std::string module_key(const LoadedModule& module) {
  std::string key = module.name;
  key += '\x01';
  key += module.cls;
  return key;
}

EnvironmentSources real_environment_sources() {
  EnvironmentSources s;
  s.exe_path = read_exe_path;
  s.env = [](std::string_view name) -> std::optional<std::string> {
    // A string_view need not end in a null byte, which getenv requires, hence the copy.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  s.cores = [] {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure; 0 stands for unknown and is written as null later.
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
  };
  s.ram_mb = []() -> std::optional<std::uint64_t> {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    // totalram counts blocks of mem_unit bytes, and widening it first keeps the product in 64
    // bits. 4194304 blocks of 4096 bytes give 16384.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit / (1024u * 1024u);
  };
  s.os_release = []() -> std::optional<std::string> {
    struct utsname u {};
    if (::uname(&u) != 0 || u.release[0] == '\0') return std::nullopt;
    return std::string(u.release);
  };
  s.wall_ms = [] { return app::wall_ms_since_epoch(std::chrono::system_clock::now()); };
  s.write = [](Record r) {
    stamp_journal_record(r);
    append_journal_record(std::move(r));
  };
  return s;
}

ModuleInventory module_inventory(const EnvironmentSources& sources) {
  return inventory_of(take_images(sources), sources);
}

void add_process_counters(Record& record, const platform::ProcessCounters& c, bool with_threads) {
  // The division rounds down, so a reading below one megabyte is written as 0; null means that
  // there was no reading.
  record["privMB"] = c.private_bytes ? Record(*c.private_bytes / (1024u * 1024u)) : Record(nullptr);
  record["handles"] = nullable(c.handles);
  // Neither object count exists here; a count of 0 is written as null.
  record["gdi"] = nullptr;
  record["usr"] = nullptr;
  // Without the request the key is left out altogether, not written as null.
  if (with_threads) record["thr"] = nullable(c.threads);
}

void record_environment(std::string_view version, KnownModules& known, bool trimmed,
                        const EnvironmentSources& sources) {
  const ModuleInventory inv = module_inventory(sources);
  Record mods = Record::array();
  for (const auto& m : inv.modules) {
    // Filling the set does not filter this record: a module already known is still listed in
    // "mods".
    known.insert(module_key(m));
    mods.push_back(module_object(m));
  }
  Record record{{"k", "env"}, {"arch", "x86_64"}, {"v", version}};
  add_process_counters(record, sources.counters ? sources.counters->read() : platform::ProcessCounters{}, true);
  const std::uint64_t cores = sources.cores ? sources.cores() : 0;
  record["cores"] = cores ? Record(cores) : Record(nullptr);
  record["ramMB"] = nullable(sources.ram_mb ? sources.ram_mb() : std::nullopt);
  const auto os = sources.os_release ? sources.os_release() : std::nullopt;
  record["os"] = os ? Record(*os) : Record(nullptr);
  record["wv2"] = sources.web_version ? Record(*sources.web_version) : Record(nullptr);
  record["mods"] = std::move(mods);
  record["modsNonMs"] = inv.non_ms;
  record["ra"] = trimmed ? Record(true) : Record(nullptr);
  record["wall"] = nullable(sources.wall_ms ? sources.wall_ms() : std::nullopt);
  if (sources.write) sources.write(std::move(record));
}

void record_new_modules(KnownModules& known, const EnvironmentSources& sources) {
  const ModuleInventory inv = module_inventory(sources);
  Record add = Record::array();
  std::size_t new_non_ms = 0;
  for (const auto& m : inv.modules) {
    // insert reports whether the key was new, so one step both tests and remembers. Keys are not
    // removed here, so a module that is unloaded and loaded again is not reported twice.
    if (!known.insert(module_key(m)).second) continue;
    add.push_back(module_object(m));
    if (m.cls == "user" || m.cls == "other") ++new_non_ms;
  }
  // With nothing new, no record is written.
  if (add.empty()) return;
  if (sources.write) sources.write(Record{{"k", "mods"}, {"add", std::move(add)}, {"newNonMs", new_non_ms}});
}

}  // namespace zr::journal
