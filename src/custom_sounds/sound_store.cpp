/*
 * Keeps sounds as files in one folder beside a JSON index, and holds that index in memory once
 * loaded. Public operations that touch the index first make a Guard, which takes the mutex and
 * loads the index on first use; the private writers rely on their caller holding it. Put writes
 * the sound file before the index, and remove writes the index before dropping the file, so
 * stopping between the two steps leaves a file without a record, which remove_orphans deletes.
 * When the index cannot be written, the change in memory is undone.
 */
#include "custom_sounds/sound_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "commands/window_rules.h"
#include "common/file_sync.h"
#include "platform/platform.h"

namespace zr::sounds {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSoundsFolder = "custom-sounds";
constexpr std::string_view kIndexFile = "index.json";
constexpr std::string_view kIndexTemp = "index.json.tmp";

class RealSoundFiles final : public SoundFiles {
 public:
  bool make_dirs(const fs::path& dir) override {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
  }

  std::optional<std::string> read(const fs::path& file) override {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
  }

  bool write_synced(const fs::path& file, std::string_view bytes) override {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // A write may take only part of the data: if 4 of 10 bytes go out, the next call sends 6 from
    // offset 4. An interrupted call is repeated, while a return of 0 counts as failure so the loop
    // cannot spin.
    for (std::size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the callers rename the file into place, so the final name does
    // not come to stand for bytes still unwritten.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
  }

  bool rename(const fs::path& from, const fs::path& to) override { return ::rename(from.c_str(), to.c_str()) == 0; }

  bool remove(const fs::path& file) override { return ::unlink(file.c_str()) == 0; }

  bool sync_folder(const fs::path& dir) override { return zr::sync_folder(dir); }

  std::vector<std::string> file_names(const fs::path& dir) override {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec)) out.push_back(it->path().filename().string());
    }
    return out;
  }
};

std::string_view as_chars(std::span<const std::uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

bool is_sound_window(std::string_view label) noexcept { return label == "main" || rules::is_market_window(label); }

std::shared_ptr<SoundFiles> real_sound_files() { return std::make_shared<RealSoundFiles>(); }

// Holds the index lock for one operation and loads the index on first use.
// An exception unwinding through it marks the index poisoned for good: the
// operation may have left memory and disk half changed.
class SoundStore::Guard {
 public:
  // The exception count is kept because a Guard may be made while another exception is already
  // unwinding; only a higher count at the end means this operation threw. If loading throws, the
  // destructor does not run: nothing is poisoned and the next Guard loads again.
  explicit Guard(SoundStore& store) : store_(store), lock_(store.mu_), exceptions_(std::uncaught_exceptions()) {
    if (!store_.index_) store_.index_ = store_.load_sound_index();
  }
  ~Guard() {
    if (std::uncaught_exceptions() > exceptions_) store_.poisoned_ = true;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  SoundIndexMap& index() { return *store_.index_; }

 private:
  SoundStore& store_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

SoundStore::SoundStore(SoundStoreDeps deps) : deps_(std::move(deps)) {}

bool SoundStore::poisoned() const noexcept { return poisoned_; }

std::optional<fs::path> SoundStore::sounds_dir() const {
  auto base = deps_.app_data_dir ? deps_.app_data_dir() : std::nullopt;
  if (!base) return std::nullopt;
  return *base / kSoundsFolder;
}

std::optional<fs::path> SoundStore::sound_index_path() const {
  auto dir = sounds_dir();
  if (!dir) return std::nullopt;
  return *dir / kIndexFile;
}

// A missing folder, an unreadable file and a text the parser refuses all give an empty index,
// which Guard then keeps without trying again.
SoundIndexMap SoundStore::load_sound_index() {
  const auto path = sound_index_path();
  if (!path) return {};
  const auto text = deps_.files->read(*path);
  if (!text) return {};
  return parse_sound_index(*text);
}

// Needs a live Guard, since it dereferences index_. The rename alone replaces index.json, so a
// failure in an earlier step leaves the old one whole.
Status SoundStore::write_sound_index() {
  const auto path = sound_index_path();
  if (!path) return fail(std::string(kNoStorageDir));
  if (!deps_.files->make_dirs(path->parent_path())) return fail(std::string(kWriteFailed));
  const fs::path temp = path->parent_path() / kIndexTemp;
  if (!deps_.files->write_synced(temp, sound_index_to_json(*index_))) return fail(std::string(kWriteFailed));
  if (!deps_.files->rename(temp, *path)) return fail(std::string(kWriteFailed));
  (void)deps_.files->sync_folder(path->parent_path());  // the rename is done; a failed flush cannot undo it
  return {};
}

// A stored id may be rewritten: the new bytes go to a temporary file that
// replaces the old one only once complete, so a failed write never destroys
// the file the index still names.
Status SoundStore::write_sound_file(const fs::path& dir, const std::string& file_name,
                                    std::span<const std::uint8_t> data) {
  const fs::path temp = dir / (file_name + ".tmp");
  if (deps_.files->write_synced(temp, as_chars(data)) && deps_.files->rename(temp, dir / file_name)) {
    (void)deps_.files->sync_folder(dir);
    return {};
  }
  deps_.files->remove(temp);
  return fail(std::string(kWriteFailed));
}

Result<SoundMeta> SoundStore::put(std::string_view label, std::string_view name, std::span<const std::uint8_t> bytes) {
  // The checks on the input and the folder come before the Guard, so a call they refuse neither
  // waits for the mutex nor loads the index.
  if (!is_sound_window(label)) return fail(std::string(kRestrictedWindow));
  if (bytes.empty()) return fail(std::string(kEmptyFile));
  if (bytes.size() > CUSTOM_SOUND_MAX_BYTES) return fail(std::string(kTooLarge));
  const auto detected = detect_sound_kind(bytes);
  if (!detected) return fail(std::string(kUnsupportedFormat));
  const auto dir = sounds_dir();
  if (!dir) return fail(std::string(kNoStorageDir));
  if (!deps_.files->make_dirs(*dir)) return fail(std::string(kWriteFailed));

  SoundMeta meta;
  // Id, size and file contents all come from detected->data rather than from the whole input, so
  // the same data put twice gets the same id and rewrites one record.
  meta.id = sound_id_from_bytes(detected->data);
  meta.ext = std::string(sound_ext(detected->kind));
  meta.name = sanitize_sound_name(name, meta.ext);
  meta.mime = std::string(sound_mime(detected->kind));
  meta.bytes = detected->data.size();
  meta.added_at = deps_.now();

  Guard guard(*this);
  if (poisoned_) return fail(std::string(kLockPoisoned));
  auto& index = guard.index();
  auto existing = index.find(meta.id);
  // The limit holds for new ids only: with a full index, putting a sound already listed still
  // passes.
  if (existing == index.end() && index.size() >= CUSTOM_SOUND_LIMIT) return fail(std::string(kTooMany));
  const std::string file_name = meta.id + "." + meta.ext;
  if (auto st = write_sound_file(*dir, file_name, detected->data); !st) return fail(st.error());

  std::optional<SoundMeta> replaced;
  if (existing != index.end())
    replaced = std::exchange(existing->second, meta);
  else
    index.emplace(meta.id, meta);
  if (auto st = write_sound_index(); !st) {
    if (replaced) {
      index[meta.id] = std::move(*replaced);  // the file holds the same bytes as before
    } else {
      index.erase(meta.id);
      deps_.files->remove(*dir / file_name);
    }
    return fail(st.error());
  }
  return meta;
}

std::vector<SoundMeta> SoundStore::list(std::string_view label) {
  if (!is_sound_window(label)) return {};
  std::vector<SoundMeta> out;
  {
    Guard guard(*this);
    // Copied under the lock and sorted after its release. A poisoned index is still listed,
    // whereas put and remove refuse.
    for (const auto& [id, meta] : guard.index()) out.push_back(meta);
  }
  sort_sound_list(out);
  return out;
}

// The index is written without the record before its file goes: a failed
// write then leaves memory, index.json and the file as they were, instead of
// an index that lists a sound whose file is gone.
Status SoundStore::remove(std::string_view label, std::string_view id) {
  if (!is_sound_window(label)) return fail(std::string(kRestrictedWindow));
  if (!is_valid_sound_id(id)) return fail(std::string(kBadId));
  Guard guard(*this);
  if (poisoned_) return fail(std::string(kLockPoisoned));
  auto& index = guard.index();
  auto it = index.find(id);
  if (it == index.end()) return {};
  // Moved out before the erase, because the id and ext are needed afterwards to restore the record
  // or name the file.
  SoundMeta removed = std::move(it->second);
  index.erase(it);
  if (auto st = write_sound_index(); !st) {
    index.emplace(removed.id, removed);
    return st;
  }
  // The ext can come from index.json, where the parser takes any text, so only a known one goes
  // into a path. A file that cannot be deleted does not fail the call.
  if (const auto dir = sounds_dir(); dir && sound_kind_for_ext(removed.ext))
    deps_.files->remove(*dir / (std::string(id) + "." + removed.ext));
  return {};
}

void SoundStore::remove_orphans() {
  const auto dir = sounds_dir();
  if (!dir) return;
  Guard guard(*this);
  if (poisoned_) return;
  // Text that is not JSON loads as an empty index, against which every stored sound would look
  // orphaned, so the sweep stops.
  if (const auto text = deps_.files->read(*dir / kIndexFile); text && !nlohmann::json::accept(*text)) return;
  const auto& index = guard.index();
  for (const std::string& name : deps_.files->file_names(*dir)) {
    if (name == kIndexFile) continue;
    // The store's own temporary names end this way, and the held lock means no write of this store
    // is under way.
    bool orphan = name.ends_with(".tmp");
    if (const auto dot = name.find('.'); !orphan && dot != std::string::npos) {
      const std::string_view id = std::string_view(name).substr(0, dot);
      const std::string_view ext = std::string_view(name).substr(dot + 1);
      // Only names the store itself writes: any other file is not its own.
      if (is_valid_sound_id(id) && sound_kind_for_ext(ext)) {
        const auto it = index.find(id);
        // A listed id is not enough: read_sound builds the name from the record's ext, so a file
        // with another ext is never served.
        orphan = it == index.end() || it->second.ext != ext;
      }
    }
    if (orphan) deps_.files->remove(*dir / name);
  }
}

// Does not check the window; sound_protocol_handler does so before calling.
std::optional<SoundStore::Served> SoundStore::read_sound(std::string_view id) {
  Guard guard(*this);
  const auto& index = guard.index();
  const auto it = index.find(id);
  if (it == index.end()) return std::nullopt;
  // The media type is derived from the record's ext; the mime stored in the record is not used.
  const auto mime = sound_kind_for_ext(it->second.ext);
  if (!mime) return std::nullopt;
  const auto dir = sounds_dir();
  if (!dir) return std::nullopt;
  auto body = deps_.files->read(*dir / (std::string(id) + "." + it->second.ext));
  if (!body) return std::nullopt;
  return Served{std::move(*body), std::string(*mime)};
}

SoundStoreDeps real_sound_store_deps() {
  return SoundStoreDeps{
      .app_data_dir = [] { return platform::make_linux_platform()->app_data_dir(); },
      .files = real_sound_files(),
      .now = unix_seconds_now,
  };
}

}  // namespace zr::sounds
