/*
 * Gives the sound tests byte builders, a file layer with a fault hook, and a fixture that ties
 * both to a SoundStore. Calls from the store pass through FaultyFiles, which asks the hook first
 * and then does the real work on disk. The fixture owns the folder, the clock and the file layer,
 * while restart replaces just the store, so files, time and a set fault carry over.
 */
#pragma once
// A store over real files in a temporary data folder, with file operations
// that a test can make fail or throw, and a settable clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "custom_sounds/sound_store.h"
#include "platform/platform.h"

namespace zr::sounds::testing {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Bytes is a standard type, so argument lookup does not find this operator. Callers have to be
// inside this namespace or one nested in it.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A WAV header and `size` bytes in all, the rest derived from `seed`.
inline Bytes wav(std::size_t size = 64, std::uint8_t seed = 0) {
  // The length is given because the header contains zero bytes, at which a plain literal would be
  // cut. The first filler byte is at index 12: 84 for seed 0 and 85 for seed 1, so different seeds
  // give different contents.
  Bytes b = bytes_of(std::string_view("RIFF\x24\0\0\0WAVE", 12));
  for (std::size_t i = b.size(); i < size; ++i) b.push_back(static_cast<std::uint8_t>(seed + i * 7));
  // Matters for sizes under 12, where the loop adds nothing and the header itself is shortened.
  b.resize(size);
  return b;
}

// Pads with 0x55 up to size, or cuts the head if it is already longer.
inline Bytes filled(Bytes head, std::size_t size) {
  head.resize(size, 0x55);
  return head;
}

enum class Op { MakeDirs, Write, Rename, Remove, SyncFolder };

// Real files, except where `fault` says an operation fails (or throws).
class FaultyFiles final : public SoundFiles {
 public:
  // Partial writes half of the bytes, then fails, as a full disk would.
  enum class Outcome { Ok, Fail, Throw, Partial };
  // Must stay callable, since calling an empty std::function throws. Reads and folder listings do
  // not consult it.
  std::function<Outcome(Op, const fs::path&)> fault = [](Op, const fs::path&) { return Outcome::Ok; };

  bool make_dirs(const fs::path& dir) override { return go(Op::MakeDirs, dir) && real_->make_dirs(dir); }
  std::optional<std::string> read(const fs::path& file) override { return real_->read(file); }
  bool write_synced(const fs::path& file, std::string_view bytes) override {
    // The hook is asked here and, unless it answers Partial, again inside go. A hook that counts
    // its calls therefore sees two for such a write.
    if (fault(Op::Write, file) == Outcome::Partial) {
      (void)real_->write_synced(file, bytes.substr(0, bytes.size() / 2));
      return false;
    }
    return go(Op::Write, file) && real_->write_synced(file, bytes);
  }
  bool rename(const fs::path& from, const fs::path& to) override {
    // The hook is given the source path, so a fault meant for one rename has to be matched on the
    // old name.
    return go(Op::Rename, from) && real_->rename(from, to);
  }
  bool remove(const fs::path& file) override { return go(Op::Remove, file) && real_->remove(file); }
  bool sync_folder(const fs::path& dir) override { return go(Op::SyncFolder, dir) && real_->sync_folder(dir); }
  std::vector<std::string> file_names(const fs::path& dir) override { return real_->file_names(dir); }

 private:
  // A failing outcome keeps the real operation from running, because callers join the two with &&.
  // Partial has its special meaning for writes; for other operations it fails like Fail.
  bool go(Op op, const fs::path& p) {
    const Outcome o = fault(op, p);
    if (o == Outcome::Throw) throw std::runtime_error("injected");
    return o == Outcome::Ok;
  }
  std::shared_ptr<SoundFiles> real_ = real_sound_files();
};

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    // The process id and test name keep test processes that run side by side out of each other's
    // folders. Leftovers under the same name are cleared first.
    root_ = fs::temp_directory_path() / ("custom-sounds-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Set before restart, so that the store finds the temporary folder from its first use.
    platform_.environment["XDG_DATA_HOME"] = root_.string();
    restart();
  }
  ~StoreTest() override { fs::remove_all(root_); }

  // A new process over the same folder.
  void restart() {
    store_ = std::make_unique<SoundStore>(SoundStoreDeps{
        .app_data_dir = [this] { return platform_.app_data_dir(); },
        .files = files_,
        .now = [this] { return now_; },
    });
  }

  // Has to match the folder the store derives from the data directory, or the checks would look in
  // the wrong place.
  fs::path dir() const { return root_ / "com.zentavrill.ridivedaza" / "custom-sounds"; }
  fs::path index_path() const { return dir() / "index.json"; }

  static std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing file gives nullopt, which differs from an empty file's empty string.
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Every file of the sound folder with its bytes.
  std::vector<std::pair<std::string, std::string>> folder() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!fs::exists(dir())) return out;
    for (const auto& e : fs::directory_iterator(dir()))
      out.emplace_back(e.path().filename().string(), *read_file(e.path()));
    // Directory iteration has no defined order, so sorting makes two snapshots comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  SoundMeta put_ok(const Bytes& b, std::string_view name = "x.wav", std::string_view label = "main") {
    auto r = store_->put(label, name, b);
    // Not fatal, since this function returns a value. After a failure the caller goes on with an
    // empty record.
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? *r : SoundMeta{};
  }

  fs::path root_;
  platform::FakePlatform platform_;
  std::shared_ptr<FaultyFiles> files_ = std::make_shared<FaultyFiles>();
  std::uint64_t now_ = 1'700'000'000;
  // Declared last and so destroyed first, while the clock and platform its callbacks use still
  // exist.
  std::unique_ptr<SoundStore> store_;
};

}  // namespace zr::sounds::testing
