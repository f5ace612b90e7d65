// Properties of what an upload's bytes become:
// - detection never reads outside the buffer (the sanitizers see that);
// - whatever it accepts is at least 12 bytes, a sub-range of the input, never
//   starts with an ID3 tag, and detecting those stored bytes again gives the
//   same kind and the same bytes (at most one more trailing ID3v1 tag goes,
//   and when that leaves too little the stored bytes are refused);
// - an ID3v2 tag put in front of an accepted upload changes nothing that is
//   stored (unless the upload ends in what reads as an ID3v1 tag, which only
//   MP3 handling removes);
// - a sound's id is 16 lower-case hex digits;
// - a name that is UTF-8 text sanitises to UTF-8 text of 1 to 48 scalar
//   values with no control character or invisible mark left in it.
// A tag length that skipped past the end or one byte short of the audio, a
// stripper that handed back memory outside the upload, or a name cut inside
// a multi-byte character (text the page cannot show) breaks them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "custom_sounds/sounds.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace snd = zr::sounds;
using Bytes = std::span<const std::uint8_t>;

bool ends_with_id3v1(Bytes d) { return d.size() > 128 && std::memcmp(d.data() + d.size() - 128, "TAG", 3) == 0; }

void check_detection(Bytes input) {
  const auto got = snd::detect_sound_kind(input);
  if (!got) return;
  const Bytes stored = got->data;
  FUZZ_CHECK(stored.size() >= 12, "stored data has at least 12 bytes");
  FUZZ_CHECK(stored.data() >= input.data() && stored.data() + stored.size() <= input.data() + input.size(),
             "stored data lies inside the input");
  FUZZ_CHECK(std::memcmp(stored.data(), "ID3", 3) != 0, "stored data starts after the ID3 tags");

  const auto again = snd::detect_sound_kind(stored);
  if (!again) {
    FUZZ_CHECK(got->kind == snd::SoundKind::Mp3 && ends_with_id3v1(stored) && stored.size() - 128 < 12,
               "stored data detects again unless a second ID3v1 tag leaves too little");
    return;
  }
  FUZZ_CHECK(again->kind == got->kind, "stored data detects as the same kind");
  const bool same = again->data.data() == stored.data() && again->data.size() == stored.size();
  const bool one_more_tag = got->kind == snd::SoundKind::Mp3 && ends_with_id3v1(stored) &&
                            again->data.data() == stored.data() && again->data.size() == stored.size() - 128;
  FUZZ_CHECK(same || one_more_tag, "stored data detects as the same bytes");

  if (got->kind != snd::SoundKind::Mp3 && ends_with_id3v1(input)) return;
  // A tag of 0 to 36 bytes of content, with a footer for odd-sized uploads.
  const std::size_t tag_size = input.size() % 37;
  const std::size_t footer = input.size() % 2 ? 10 : 0;
  std::vector<std::uint8_t> tagged = {
      'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0), 0, 0, 0, static_cast<std::uint8_t>(tag_size)};
  tagged.resize(tagged.size() + tag_size + footer, 0x11);
  tagged.insert(tagged.end(), input.begin(), input.end());
  const auto behind = snd::detect_sound_kind(tagged);
  FUZZ_CHECK(behind && behind->kind == got->kind, "a tag in front keeps the kind");
  FUZZ_CHECK(
      behind->data.size() == stored.size() && std::memcmp(behind->data.data(), stored.data(), stored.size()) == 0,
      "a tag in front keeps the stored bytes");
}

// Whether valid UTF-8 text still holds a character the sanitiser turns into a space.
bool has_hidden_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
      return true;
    i += len;
  }
  return false;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (const char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

void check_name(std::string_view raw) {
  const std::string name = snd::sanitize_sound_name(raw, "mp3");
  FUZZ_CHECK(name.size() <= 4 * snd::SOUND_NAME_MAX_CHARS, "a name has at most 48 characters");
  // Names arrive as JSON text, which is always UTF-8.
  if (!zr::is_valid_utf8(raw)) return;
  FUZZ_CHECK(zr::is_valid_utf8(name), "a name of UTF-8 text stays UTF-8 text");
  FUZZ_CHECK(!name.empty() && scalar_count(name) <= snd::SOUND_NAME_MAX_CHARS, "a name has 1 to 48 characters");
  FUZZ_CHECK(!has_hidden_character(name), "no control character or invisible mark is left");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, size);
  check_detection(input);
  FUZZ_CHECK(snd::is_valid_sound_id(snd::sound_id_from_bytes(input)), "an id is 16 lower-case hex digits");
  check_name(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
