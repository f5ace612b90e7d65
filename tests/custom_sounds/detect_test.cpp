/*
 * Tests the rules that turn an uploaded file into a stored sound: recognising its kind from its
 * bytes, cutting tags off, and deriving its id, media type and display name. Inputs are built from
 * small byte helpers, here and in the fixture, so a row can differ from a valid file in a single
 * field. The tables run in loops, and a trace or message names the row that failed.
 */
#include "custom_sounds/sounds.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace zr::sounds::testing {
namespace {

using namespace std::literals;

// An ID3v2 header whose synchsafe size is `size`; `flags` is byte 5.
Bytes id3v2(std::uint32_t size, std::uint8_t flags = 0) {
  Bytes b = bytes_of("ID3");
  b.insert(b.end(),
           {4, 0, flags, static_cast<std::uint8_t>((size >> 21) & 0x7F), static_cast<std::uint8_t>((size >> 14) & 0x7F),
            static_cast<std::uint8_t>((size >> 7) & 0x7F), static_cast<std::uint8_t>(size & 0x7F)});
  b.resize(b.size() + size, 0x11);
  return b;
}

const Bytes kFrame = filled({0xFF, 0xFB, 0x90, 0x64}, 40);  // an MPEG-1 layer III frame start
Bytes id3v1() { return filled(bytes_of("TAG"), 128); }

TEST(DetectSoundKind, KindsAndStoredData) {
  const Bytes flac = filled(bytes_of("fLaC"), 12);
  Bytes oversized = id3v2(0);
  // The header now claims 127 bytes of tag although none follow. With the 40-byte frame appended
  // the data has 50 bytes, while the tag would end at 137.
  oversized[9] = 0x7F;
  // Flag 0x10 announces a ten-byte footer that the size field does not count, so 40 bytes must be
  // skipped, not 30.
  const Bytes footer_tag = filled(id3v2(20, 0x10), 10 + 20 + 10);
  // The reserved rows change one field of a good frame header: 0xEB has version bits 01, 0xF9 has
  // layer bits 00 and 0x9C has sample rate bits 11. The tag rows with 10 and 11 bytes left show
  // that the 12-byte minimum applies after tags are removed. The ftyp literals are split because
  // the f would otherwise be read as part of \x20, and the sv suffix keeps their leading zeros.
  const struct {
    const char* what;
    Bytes data;
    std::optional<SoundKind> kind;
    Bytes stored;  // when recognised
  } cases[] = {
      {"11 bytes of fLaC", filled(bytes_of("fLaC"), 11), std::nullopt, {}},
      {"12 bytes of fLaC", flac, SoundKind::Flac, flac},
      {"WAV", wav(), SoundKind::Wav, wav()},
      {"RIFF without WAVE", filled(bytes_of("RIFF\0\0\0\0AVI "sv), 20), std::nullopt, {}},
      {"frame header FF FB 90", kFrame, SoundKind::Mp3, kFrame},
      {"bitrate index 15", filled({0xFF, 0xFB, 0xF0}, 40), std::nullopt, {}},
      {"reserved version", filled({0xFF, 0xEB, 0x90}, 40), std::nullopt, {}},
      {"reserved layer", filled({0xFF, 0xF9, 0x90}, 40), std::nullopt, {}},
      {"reserved sample rate", filled({0xFF, 0xFB, 0x9C}, 40), std::nullopt, {}},
      {"M4B brand",
       filled(bytes_of("\0\0\0\x20"
                       "ftypM4B "sv),
              32),
       SoundKind::M4a,
       filled(bytes_of("\0\0\0\x20"
                       "ftypM4B "sv),
              32)},
      {"other brand",
       filled(bytes_of("\0\0\0\x20"
                       "ftypmp42"sv),
              32),
       std::nullopt,
       {}},
      {"ID3v2 and ID3v1 around a frame", id3v2(30) + kFrame + id3v1(), SoundKind::Mp3, kFrame},
      {"two ID3v2 tags", id3v2(5) + id3v2(7) + kFrame, SoundKind::Mp3, kFrame},
      {"footer flag counts ten more bytes", footer_tag + kFrame, SoundKind::Mp3, kFrame},
      {"ID3v2 before FLAC", id3v2(30) + filled(bytes_of("fLaC"), 50), SoundKind::Flac, filled(bytes_of("fLaC"), 50)},
      {"tag only", id3v2(30), std::nullopt, {}},
      {"tag size past the end", oversized + kFrame, std::nullopt, {}},
      {"tag followed by no frame", id3v2(30) + filled({0x12, 0x34}, 40), std::nullopt, {}},
      {"ten bytes after the tag", id3v2(30) + filled({0xFF, 0xFB, 0x90}, 10), std::nullopt, {}},
      {"tags leaving less than 12 bytes", id3v2(30) + filled({0xFF, 0xFB, 0x90}, 11), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = detect_sound_kind(c.data);
    // Fatal, so that below this line a result also means an expected kind to dereference.
    ASSERT_EQ(got.has_value(), c.kind.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind);
    EXPECT_EQ(Bytes(got->data.begin(), got->data.end()), c.stored);
  }
}

TEST(DetectSoundKind, ExtensionsAndTypes) {
  EXPECT_EQ(sound_kind_for_ext("mp3"), "audio/mpeg");
  EXPECT_EQ(sound_kind_for_ext("flac"), "audio/flac");
  EXPECT_EQ(sound_kind_for_ext("wav"), "audio/wav");
  EXPECT_EQ(sound_kind_for_ext("m4a"), "audio/mp4");
  for (const char* other : {"MP3", "mp3 ", "ogg", "", "../x"}) EXPECT_FALSE(sound_kind_for_ext(other)) << other;
}

TEST(SoundId, FnvAndForm) {
  EXPECT_EQ(sound_id_from_bytes({}), "cbf29ce484222325");
  // This value is that of 64-bit FNV-1a, which mixes in the byte before it multiplies. The reverse
  // order, FNV-1, gives another result.
  EXPECT_EQ(sound_id_from_bytes(bytes_of("a")), "af63dc4c8601ec8c");
  EXPECT_TRUE(is_valid_sound_id("0123456789abcdef"));
  for (const char* bad :
       {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "%30123456789abcde", "0123456789abcdeg", ""})
    EXPECT_FALSE(is_valid_sound_id(bad)) << bad;
}

// The rows fix the order of steps. Trimming comes before the extension is cut, so "abc .wav" keeps
// its inner space as "abc ", and " .wav" becomes ".wav", which has nothing before the extension
// and stays whole. Control and invisible characters turn into spaces. The limit is 48 characters,
// not bytes: the euro row keeps 48 signs, or 144 bytes.
TEST(SoundName, Sanitize) {
  std::string sixty_wide;
  for (int i = 0; i < 60; ++i) sixty_wide += "\u20ac";  // three bytes each
  std::string forty_eight_wide;
  for (int i = 0; i < 48; ++i) forty_eight_wide += "\u20ac";
  const struct {
    std::string raw;
    const char* ext;
    std::string name;
  } cases[] = {
      {"  My\u202esound.wav", "wav", "My sound"},
      {".mp3", "mp3", ".mp3"},
      {"a.b.mp3", "mp3", "a.b"},
      {"abc .wav", "wav", "abc "},
      {"", "mp3", "Sound (mp3)"},
      {" \t\x01\u200b\u00a0", "mp3", "Sound (mp3)"},
      {" .wav", "wav", ".wav"},
      {"\u3000tune\u3000.flac", "flac", "tune\u3000"},
      {"a\x01"
       "b\x7f"
       "c\u0085d\ufeffe\u2066f",
       "wav", "a b c d e f"},
      {std::string(60, 'x'), "wav", std::string(48, 'x')},
      {sixty_wide, "wav", forty_eight_wide},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_sound_name(c.raw, c.ext), c.name) << c.raw;
}

}  // namespace
}  // namespace zr::sounds::testing
