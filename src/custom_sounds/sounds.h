#pragma once
// What counts as a custom sound, how it is named and identified, and the text
// form of its record and of the index file. Pure functions: no files, no lock.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zr::sounds {

inline constexpr std::size_t CUSTOM_SOUND_LIMIT = 10;
inline constexpr std::size_t CUSTOM_SOUND_MAX_BYTES = 524'288;
inline constexpr std::size_t SOUND_NAME_MAX_CHARS = 48;

enum class SoundKind { Mp3, Flac, Wav, M4a };

std::string_view sound_ext(SoundKind kind) noexcept;
std::string_view sound_mime(SoundKind kind) noexcept;
// The media type of one of the four extensions, compared exactly; nothing for
// any other text (an extension the store never writes).
std::optional<std::string_view> sound_kind_for_ext(std::string_view ext) noexcept;

struct DetectedSound {
  SoundKind kind;
  std::span<const std::uint8_t> data;  // what is stored: MP3 tags removed
};

// The kind of an upload and the part of it that is kept.
std::optional<DetectedSound> detect_sound_kind(std::span<const std::uint8_t> data) noexcept;

// 64-bit FNV-1a as 16 lower-case hexadecimal digits.
std::string sound_id_from_bytes(std::span<const std::uint8_t> data);
bool is_valid_sound_id(std::string_view id) noexcept;

// The display name of an upload: invisible and control characters become
// spaces, the ends are trimmed, the extension goes, 48 characters at most;
// "Sound (ext)" when nothing is left.
std::string sanitize_sound_name(std::string_view raw, std::string_view ext);

// Whole seconds since 1970 by the system clock; 0 before 1970.
std::uint64_t unix_seconds_now() noexcept;

struct SoundMeta {
  std::string id;
  std::string name;
  std::string ext;
  std::string mime;
  std::uint64_t bytes = 0;
  std::uint64_t added_at = 0;
  friend bool operator==(const SoundMeta&, const SoundMeta&) = default;
};

using SoundIndexMap = std::map<std::string, SoundMeta, std::less<>>;

// Compact JSON, keys in field order.
std::string sound_meta_to_json(const SoundMeta& meta);
std::string sound_list_to_json(const std::vector<SoundMeta>& list);
// The text of index.json: one member per record, "{}" when empty.
std::string sound_index_to_json(const SoundIndexMap& index);
// The records of an index.json text; an invalid text gives an empty map.
SoundIndexMap parse_sound_index(std::string_view text);

// Oldest first; equal times by id, byte by byte.
void sort_sound_list(std::vector<SoundMeta>& list);

}  // namespace zr::sounds
