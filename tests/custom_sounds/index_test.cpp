/*
 * Checks the text form of the sound index, first as pure conversion between text and map, then as
 * a file behind a store. The loader tests change one detail of a valid entry at a time, so a
 * rejected text has a single cause. A text is taken whole or not at all: one bad record leaves the
 * index empty. The file tests use restart to make a new store read what is on disk.
 */
#include "custom_sounds/sounds.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.h"

namespace zr::sounds::testing {
namespace {

// The text and kMeta below describe the same record, and the table edits this text by searching
// for pieces of it, so a change here has to be made in both and in the search strings.
const std::string kEntry =
    R"({"id":"00000000000000aa","name":"A","ext":"wav","mime":"audio/wav","bytes":12,"added_at":5})";
const SoundMeta kMeta{"00000000000000aa", "A", "wav", "audio/wav", 12, 5};

TEST(SoundIndexText, WriterAndReaderAgree) {
  EXPECT_EQ(sound_index_to_json({}), "{}");
  // The record's id differs from its map key, the name needs escapes for a quote, a line break and
  // a backslash, and added_at is the largest 64-bit value, which would lose digits if it passed
  // through a double.
  const SoundMeta quoted{"x", "say \"hi\"\n\\", "mp3", "audio/mpeg", 0, 18446744073709551615ull};
  const SoundIndexMap index{{"00000000000000aa", kMeta}, {"k", quoted}};
  const std::string text = sound_index_to_json(index);
  EXPECT_EQ(text, "{\"00000000000000aa\":" + kEntry +
                      R"(,"k":{"id":"x","name":"say \"hi\"\n\\","ext":"mp3","mime":"audio/mpeg","bytes":0,)"
                      R"("added_at":18446744073709551615}})");
  EXPECT_EQ(parse_sound_index(text), index);
}

TEST(SoundIndexText, Loader) {
  // Replaces the first occurrence of from, which has to be present: otherwise find returns npos
  // and replace throws. For example, replacing "A" in quotes by 7 turns the name into a number.
  const auto entry_with = [](const std::string& from, const std::string& to) {
    std::string e = kEntry;
    e.replace(e.find(from), from.size(), to);
    return e;
  };
  // Lenient and strict rows stand side by side. Unknown keys, the six-value array form and a
  // repeated member name are accepted, while a repeated key inside an entry, 5.0 or -1 for a whole
  // number, and text after the object make the index empty.
  const struct {
    const char* what;
    std::string text;
    std::size_t records;  // 0: the file is invalid (or empty)
  } cases[] = {
      {"empty object", " {} \n", 0},
      {"one record", "{\"a\":" + kEntry + "}", 1},
      {"white space around", " \n{ \"a\" : " + kEntry + " }\t", 1},
      {"member name differs from id", "{\"other\":" + kEntry + "}", 1},
      {"extra keys, nested", "{\"a\":" + entry_with("\"bytes\"", "\"x\":{\"y\":[1,{}]},\"z\":null,\"bytes\"") + "}", 1},
      {"array form", R"({"a":["00000000000000aa","A","wav","audio/wav",12,5]})", 1},
      {"duplicate member: later wins", "{\"a\":" + kEntry + ",\"a\":" + entry_with("\"A\"", "\"B\"") + "}", 1},
      {"top-level array", "[" + kEntry + "]", 0},
      {"member not an object", R"({"a":1})", 0},
      {"missing added_at", "{\"a\":" + entry_with(",\"added_at\":5", "") + "}", 0},
      {"added_at 5.0", "{\"a\":" + entry_with("\"added_at\":5", "\"added_at\":5.0") + "}", 0},
      {"added_at -1", "{\"a\":" + entry_with("\"added_at\":5", "\"added_at\":-1") + "}", 0},
      {"bytes as text", "{\"a\":" + entry_with("\"bytes\":12", "\"bytes\":\"12\"") + "}", 0},
      {"name as number", "{\"a\":" + entry_with("\"A\"", "7") + "}", 0},
      {"duplicate key in entry", "{\"a\":" + entry_with("\"bytes\":12", "\"bytes\":12,\"bytes\":12") + "}", 0},
      {"trailing text", "{\"a\":" + kEntry + "} x", 0},
      {"two values", "{} {}", 0},
      {"array form with five values", R"({"a":["00000000000000aa","A","wav","audio/wav",12]})", 0},
      {"array form with seven values", R"({"a":["00000000000000aa","A","wav","audio/wav",12,5,6]})", 0},
      {"array form with a nested value", R"({"a":["00000000000000aa","A","wav","audio/wav",[12],5]})", 0},
      {"not JSON", "{\"a\":", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto index = parse_sound_index(c.text);
    // Fatal, because the lines below read the first record. A count of 0 cannot tell an invalid
    // text from an empty object, so those rows end here.
    ASSERT_EQ(index.size(), c.records);
    if (c.records == 0) continue;
    const auto& meta = index.begin()->second;
    // The id comes from the record and not from the member name, which is "a" or "other" in these
    // rows.
    EXPECT_EQ(meta.id, kMeta.id);
    EXPECT_EQ(meta.bytes, 12u);
    EXPECT_EQ(meta.added_at, 5u);
  }
  // The table sees just the count, which is 1 whichever duplicate is kept, so the name is checked
  // separately.
  EXPECT_EQ(parse_sound_index("{\"a\":" + kEntry + ",\"a\":" + entry_with("\"A\"", "\"B\"") + "}").at("a").name, "B");
}

class IndexFileTest : public StoreTest {};

TEST_F(IndexFileTest, AnInvalidFileStartsEmptyUntouchedAndIsReplacedByAnObject) {
  for (const std::string& bad : {"[" + kEntry + "]", "{\"a\":" + kEntry + "} x"}) {
    write_file(index_path(), bad);
    // A new store is needed to meet the file just written. Listing must leave its bytes alone; the
    // next successful put replaces them.
    restart();
    EXPECT_TRUE(store_->list("main").empty());
    EXPECT_EQ(read_file(index_path()), bad);
    const SoundMeta meta = put_ok(wav());
    const auto written = nlohmann::json::parse(*read_file(index_path()));
    ASSERT_TRUE(written.is_object());
    // One member means that nothing was salvaged from the bad text, although it contains a
    // complete entry.
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(written.at(meta.id).at("name"), "x");
    // Both passes store the same bytes, so the file is removed to let the second start without it.
    fs::remove(dir() / (meta.id + ".wav"));
  }
}

TEST_F(IndexFileTest, RecordsSurviveARestart) {
  const SoundMeta a = put_ok(wav(64, 1), "a.wav");
  // The seeds give the two files different contents and the clock step gives them different times,
  // so the expected order does not rest on a tie.
  now_ += 1;
  const SoundMeta b = put_ok(wav(64, 2), "b.wav");
  restart();
  EXPECT_EQ(store_->list("main"), (std::vector<SoundMeta>{a, b}));
  // The temporary file used for writing the index must not remain after a successful save.
  EXPECT_FALSE(fs::exists(dir() / "index.json.tmp"));
}

}  // namespace
}  // namespace zr::sounds::testing
