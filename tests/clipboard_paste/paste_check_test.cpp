/*
 * Feeds text to check_pasted_text and expects one of three results: the text back for 64 hex
 * digits with or without a 0x prefix, nothing for blank text, or an error. Trimming serves the
 * check alone; the text given back keeps its surrounding space. The last two tests cover the count
 * of UTF-16 units and the set of characters trimmed from the ends.
 */
#include "clipboard_paste/paste_check.h"

#include <gtest/gtest.h>

#include <string>

#include "common/unicode_space.h"

namespace zr::clipboard_paste {
namespace {

// A test-only key shape; no wallet ever held it.
const std::string kHex64 = std::string(32, 'a') + std::string(32, '7');
const std::string kKey = "0x" + kHex64;
const std::string kBom = "\xEF\xBB\xBF";
const std::string kNel = "\xC2\x85";

// Key is a success that holds text, Blank a success that holds none and Refused an error, so blank
// text is not treated as a mistake.
enum class Expect { Key, Blank, Refused };

struct Case {
  const char* name;
  std::string text;
  Expect expect;
  // The text the page is given back, when a key.
  std::string answered;
};

class PasteCheck : public ::testing::TestWithParam<Case> {};

TEST_P(PasteCheck, GivesTheTextBackOnlyForAKey) {
  const Case& c = GetParam();
  auto checked = check_pasted_text(c.text);
  switch (c.expect) {
    case Expect::Key:
      ASSERT_TRUE(checked) << checked.error();
      ASSERT_TRUE(checked->has_value());
      EXPECT_EQ((*checked)->view(), c.answered);
      break;
    case Expect::Blank:
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_FALSE(checked->has_value());
      break;
    case Expect::Refused:
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), kNotAKey);
      break;
  }
}

// units must be at least the 66 characters of kKey, or the subtraction wraps round.
// padded_to(1025) adds 959 spaces, one unit each.
std::string padded_to(std::size_t units) { return kKey + std::string(units - kKey.size(), ' '); }

// The limit applies before trimming: 66 key characters and 960 spaces make 1026 units and are
// refused, though trimming would leave a plain key. Text is cut at its first NUL, so a leading NUL
// leaves nothing and counts as blank.
INSTANTIATE_TEST_SUITE_P(
    Table, PasteCheck,
    ::testing::Values(Case{"BetweenByteOrderMarks", kBom + kKey + kBom, Expect::Key, kBom + kKey + kBom},
                      Case{"FollowedByNextLine", kKey + kNel, Expect::Refused, ""},
                      Case{"TrailingNewlineComesBackUntrimmed", kKey + "\n", Expect::Key, kKey + "\n"},
                      Case{"UpperCaseWithCapitalX", "0X" + std::string(64, 'F'), Expect::Key,
                           "0X" + std::string(64, 'F')},
                      Case{"WithoutItsPrefix", kHex64, Expect::Key, kHex64},
                      Case{"SixtyThreeDigits", "0x" + kHex64.substr(1), Expect::Refused, ""},
                      Case{"SixtyFiveDigits", kKey + "a", Expect::Refused, ""},
                      Case{"OneDigitNotHex", "0x" + kHex64.substr(1) + "g", Expect::Refused, ""},
                      Case{"AtTheLengthLimit", padded_to(1025), Expect::Key, padded_to(1025)},
                      Case{"OverTheLengthLimit", padded_to(1026), Expect::Refused, ""},
                      Case{"CutAtItsFirstNul", kKey + std::string(1, '\0') + "rest", Expect::Key, kKey},
                      Case{"NulBeforeAnything", std::string(1, '\0') + kKey, Expect::Blank, ""},
                      Case{"Blank", " \t\r\n" + kBom, Expect::Blank, ""}, Case{"Empty", "", Expect::Blank, ""},
                      Case{"PlainWords", "not a key", Expect::Refused, ""}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(PasteCheck, CountsUtf16UnitsAsThePageDoes) {
  EXPECT_EQ(utf16_units("abc"), 3u);
  EXPECT_EQ(utf16_units(kBom), 1u);                // one unit, three bytes
  EXPECT_EQ(utf16_units("\xF0\x9F\x94\x91"), 2u);  // a surrogate pair
  EXPECT_EQ(utf16_units("\xFF\xFE"), 2u);          // stray bytes count one each
  // Three-byte characters: the limit counts units, not bytes.
  std::string wide;
  // 1025 characters of three bytes are 3075 bytes but 1025 units.
  for (int i = 0; i < 1025; ++i) wide += "\xE2\x80\x83";
  EXPECT_EQ(utf16_units(wide), 1025u);
}

// Next line is white space but is not trimmed from a key; the byte order mark is the reverse.
// Hence a key followed by U+0085 is refused above and one between byte order marks is accepted.
TEST(PastedKeySpace, DiffersFromWhiteSpaceOnlyInNextLineAndByteOrderMark) {
  EXPECT_TRUE(is_unicode_white_space(0x85));
  EXPECT_FALSE(is_pasted_key_space(0x85));
  EXPECT_FALSE(is_unicode_white_space(0xFEFF));
  EXPECT_TRUE(is_pasted_key_space(0xFEFF));
  for (char32_t c : {0x09, 0x0A, 0x20, 0xA0, 0x2003, 0x3000}) EXPECT_TRUE(is_pasted_key_space(c));
  EXPECT_EQ(trim_pasted_key_space(kBom + " x " + kBom), "x");
  EXPECT_EQ(trim_unicode_white_space(kBom + "x"), kBom + "x");
}

}  // namespace
}  // namespace zr::clipboard_paste
