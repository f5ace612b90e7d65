/*
 * Reads the window slots at start-up and clears leftover temporary files beside them. Loading
 * tries the main file and then its backup through the given decoder, and keeps the path even when
 * neither yields slots. The clean-up is a separate call that works under the slots lock.
 */
#include "main/slots_bootstrap.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/utf8.h"
#include "platform/platform.h"
#include "window_slots/slot_document.h"

namespace zr::app {
namespace {

// An empty file gives an empty string, not none; none means that the file could not be opened or
// that reading broke off.
std::optional<std::string> read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}
}  // namespace

std::optional<LoadedSlots> decode_slots_document(std::string_view text) {
  auto data = window_slots::load_window_slots(text);
  if (!data) return std::nullopt;
  const bool imported = data->imported;
  return LoadedSlots{std::move(*data), imported};
}

SlotsAtStart load_slots_at_start(const std::optional<std::filesystem::path>& app_data_dir, const SlotsDecoder& decode) {
  SlotsAtStart out;
  if (!app_data_dir) return out;
  out.path = *app_data_dir / kSlotsFileName;
  // Both files are read before either is decoded.
  const auto main_text = read_text(*out.path);
  const auto backup_text = read_text(out.path->string() + ".bak");
  if (main_text) out.content = decode(*main_text);
  if (!out.content && backup_text) out.content = decode(*backup_text);
  // Files that exist but cannot be decoded still count as imported: a damaged main file without a
  // backup gives true with no content, while no file at all gives false.
  out.imported = out.content ? out.content->imported : (main_text.has_value() || backup_text.has_value());
  return out;
}

std::optional<int> clean_stale_slot_temporaries(const std::filesystem::path& slots_path) {
  const auto dir = slots_path.parent_path();
  if (dir.empty()) return 0;
  // The lock object stays in scope until the function returns, so it covers the whole scan.
  auto lock = platform::FileLock::try_acquire(slots_path.string() + ".lck");
  if (!lock) return std::nullopt;
  const std::string prefix = slots_path.filename().string() + ".";
  int deleted = 0;
  std::error_code ec;
  // An error in opening or advancing the listing ends the loop, and the count so far is returned.
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_valid_utf8(name)) continue;
    // For example, window-slots.json.7.tmp is deleted, but window-slots.json.bak and
    // window-slots.json.lck pass the prefix test and fail on the ending.
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    // A separate error code keeps one failed removal from ending the scan through ec.
    std::error_code rm;
    if (std::filesystem::remove(it->path(), rm)) ++deleted;
  }
  return deleted;
}

}  // namespace zr::app
