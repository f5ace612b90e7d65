/*
 * Turns uploaded bytes and a raw file name into the parts of a sound record, and writes records
 * and the index as JSON. An upload is recognised by its leading signature; MP3 data also loses its
 * tags and is classified a second time. The id is a hash of the bytes it is given, so equal bytes
 * give equal ids. The functions keep no state between calls, and the returned spans and constant
 * texts own no memory.
 */
#include "custom_sounds/sounds.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/unicode_space.h"

namespace zr::sounds {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The size check comes first, so memcmp stays inside the data; input that is too short simply does
// not match.
bool has_at(Bytes data, std::size_t offset, std::string_view sig) noexcept {
  if (data.size() < offset + sig.size()) return false;
  return std::memcmp(data.data() + offset, sig.data(), sig.size()) == 0;
}

// Two bytes of sync bits would match much random data, so the reserved version, layer and rate
// values and the bitrate indexes 0 and 15 are refused too. FF FB 90 passes: version 3, layer 1,
// bitrate 9, rate 0.
bool is_mpeg_frame_header(Bytes d) noexcept {
  if (d.size() < 3 || d[0] != 0xFF || d[1] < 0xE0) return false;
  const unsigned version = (d[1] >> 3) & 3u, layer = (d[1] >> 1) & 3u;
  const unsigned bitrate = d[2] >> 4, rate = (d[2] >> 2) & 3u;
  return version != 1 && layer != 0 && bitrate != 0 && bitrate != 15 && rate != 3;
}

// RIFF and ftyp data carry a size next to the signature, hence the offsets 8 and 4. Both are
// general containers, so the second check is what narrows them to audio: an ftyp file with any
// other brand is refused.
std::optional<SoundKind> classify(Bytes d) noexcept {
  if (has_at(d, 0, "ID3") || is_mpeg_frame_header(d)) return SoundKind::Mp3;
  if (has_at(d, 0, "fLaC")) return SoundKind::Flac;
  if (has_at(d, 0, "RIFF") && has_at(d, 8, "WAVE")) return SoundKind::Wav;
  if (has_at(d, 4, "ftyp") && (has_at(d, 8, "M4A ") || has_at(d, 8, "M4B "))) return SoundKind::M4a;
  return std::nullopt;
}

constexpr std::size_t kMinSoundBytes = 12;
constexpr std::size_t kId3HeaderBytes = 10;
constexpr std::size_t kId3v1Bytes = 128;

// Leading ID3v2 tags and a trailing ID3v1 tag removed; nothing when the tags
// leave no audio behind.
std::optional<Bytes> strip_id3_tags(Bytes d) noexcept {
  // Tags can be stacked, so each pass removes one and looks again.
  while (has_at(d, 0, "ID3") && d.size() >= kId3HeaderBytes) {
    // The tag size keeps seven bits in each byte: 00 00 02 01 means 2 * 128 + 1 = 257, which makes
    // a tag of 267 bytes with its header.
    const std::size_t size = (std::size_t{d[6] & 0x7Fu} << 21) | (std::size_t{d[7] & 0x7Fu} << 14) |
                             (std::size_t{d[8] & 0x7Fu} << 7) | std::size_t{d[9] & 0x7Fu};
    // The size field does not count the optional footer, which is as long as the header.
    const std::size_t footer = (d[5] & 0x10u) ? kId3HeaderBytes : 0;
    const std::size_t length = kId3HeaderBytes + size + footer;
    // A tag that claims to reach or pass the end is left in place; the "ID3" test after the loop
    // then refuses the data.
    if (length >= d.size()) break;
    d = d.subspan(length);
    if (d.size() <= kId3HeaderBytes) return std::nullopt;
  }
  // The strict comparison keeps the subtraction from wrapping and leaves at least one byte.
  if (d.size() > kId3v1Bytes && has_at(d, d.size() - kId3v1Bytes, "TAG")) d = d.first(d.size() - kId3v1Bytes);
  if (d.size() < 3 || has_at(d, 0, "ID3") || d.size() < kMinSoundBytes) return std::nullopt;
  return d;
}

// One scalar value of UTF-8 text at `pos`; a byte that does not start a
// well-formed sequence is taken alone (as U+FFFD, kept as it was).
std::pair<char32_t, std::size_t> next_scalar(std::string_view s, std::size_t pos) noexcept {
  const auto b = static_cast<unsigned char>(s[pos]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text counts as a single bad byte, so nothing is read past
  // the end.
  if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (std::size_t i = 1; i < len; ++i) {
    const auto cont = static_cast<unsigned char>(s[pos + i]);
    // Advancing by one byte only lets the scan resume right after the bad lead byte, so a valid
    // character that follows is not swallowed.
    if ((cont >> 6) != 0x2) return {0xFFFD, 1};
    // Each continuation byte adds six bits: E2 80 8B grows from 0x2 to 0x80 to 0x200B.
    c = (c << 6) | (cont & 0x3Fu);
  }
  return {c, len};
}

// Covers control characters, zero-width characters, direction marks and the byte order mark, which
// could hide or reorder parts of a displayed name.
bool becomes_space(char32_t c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string_view sound_ext(SoundKind kind) noexcept {
  switch (kind) {
    case SoundKind::Mp3:
      return "mp3";
    case SoundKind::Flac:
      return "flac";
    case SoundKind::Wav:
      return "wav";
    case SoundKind::M4a:
      return "m4a";
  }
  return {};
}

std::string_view sound_mime(SoundKind kind) noexcept {
  switch (kind) {
    case SoundKind::Mp3:
      return "audio/mpeg";
    case SoundKind::Flac:
      return "audio/flac";
    case SoundKind::Wav:
      return "audio/wav";
    case SoundKind::M4a:
      return "audio/mp4";
  }
  return {};
}

std::optional<std::string_view> sound_kind_for_ext(std::string_view ext) noexcept {
  // A new kind has to be added to this list as well, or its extension stays unknown here.
  for (const auto kind : {SoundKind::Mp3, SoundKind::Flac, SoundKind::Wav, SoundKind::M4a})
    if (ext == sound_ext(kind)) return sound_mime(kind);
  return std::nullopt;
}

std::optional<DetectedSound> detect_sound_kind(std::span<const std::uint8_t> data) noexcept {
  // Twelve bytes is the furthest any signature check reads: offset 8 plus four characters.
  if (data.size() < kMinSoundBytes) return std::nullopt;
  const auto first = classify(data);
  if (!first) return std::nullopt;
  if (*first != SoundKind::Mp3) return DetectedSound{*first, data};
  const auto stripped = strip_id3_tags(data);
  if (!stripped) return std::nullopt;
  // What follows the tags decides the kind, so a FLAC stream behind an ID3 tag is reported as
  // Flac. The result is a view into the caller's bytes, which must outlive it.
  const auto kind = classify(*stripped);
  if (!kind) return std::nullopt;
  return DetectedSound{*kind, *stripped};
}

std::string sound_id_from_bytes(std::span<const std::uint8_t> data) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : data) {
    hash ^= b;
    // The product wraps modulo 2^64, as the hash requires; empty input gives the starting value.
    hash *= 0x100000001b3ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(16, '0');
  // Digits are filled from the right over a string of zeros, so a small hash keeps its leading
  // zeros and the id has the 16 digits is_valid_sound_id asks for.
  for (int i = 15; i >= 0; --i, hash >>= 4) id[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return id;
}

bool is_valid_sound_id(std::string_view id) noexcept {
  return id.size() == 16 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string sanitize_sound_name(std::string_view raw, std::string_view ext) {
  std::string spaced;
  spaced.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) {
    const auto [c, len] = next_scalar(raw, pos);
    if (becomes_space(c))
      spaced += ' ';
    else
      spaced.append(raw.substr(pos, len));
    pos += len;
  }
  // Trimming after the replacement also removes invisible characters that stood at the ends.
  std::string_view text = trim_unicode_white_space(spaced);
  // Only the last dot counts: "a.b.mp3" becomes "a.b", while ".mp3" keeps its text because the dot
  // is first.
  if (const auto dot = text.rfind('.'); dot != std::string_view::npos && dot != 0) text = text.substr(0, dot);
  std::size_t end = 0;
  // Counts characters but advances by bytes, so the cut never splits a multi-byte character.
  for (std::size_t chars = 0; end < text.size() && chars < SOUND_NAME_MAX_CHARS; ++chars)
    end += next_scalar(text, end).second;
  text = text.substr(0, end);
  if (is_blank(text)) return "Sound (" + std::string(ext) + ")";
  return std::string(text);
}

std::uint64_t unix_seconds_now() noexcept {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string sound_meta_to_json(const SoundMeta& meta) {
  std::string out = "{\"id\":";
  append_json_string(out, meta.id);
  out += ",\"name\":";
  append_json_string(out, meta.name);
  out += ",\"ext\":";
  append_json_string(out, meta.ext);
  out += ",\"mime\":";
  append_json_string(out, meta.mime);
  out += ",\"bytes\":" + std::to_string(meta.bytes);
  out += ",\"added_at\":" + std::to_string(meta.added_at) + "}";
  return out;
}

std::string sound_list_to_json(const std::vector<SoundMeta>& list) {
  std::string out = "[";
  for (const auto& meta : list) {
    // A length above one means a record already follows the bracket, so a comma is due.
    if (out.size() > 1) out += ',';
    out += sound_meta_to_json(meta);
  }
  return out + "]";
}

std::string sound_index_to_json(const SoundIndexMap& index) {
  std::string out = "{";
  // The map iterates in id order, so equal indexes give identical text.
  for (const auto& [id, meta] : index) {
    if (out.size() > 1) out += ',';
    append_json_string(out, id);
    out += ':';
    out += sound_meta_to_json(meta);
  }
  return out + "}";
}

void sort_sound_list(std::vector<SoundMeta>& list) {
  std::stable_sort(list.begin(), list.end(), [](const SoundMeta& a, const SoundMeta& b) {
    if (a.added_at != b.added_at) return a.added_at < b.added_at;
    return a.id < b.id;  // std::string compares as unsigned bytes
  });
}

}  // namespace zr::sounds
