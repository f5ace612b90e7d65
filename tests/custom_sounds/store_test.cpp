/*
 * Checks that the sound store accepts, trims, orders and deletes uploads correctly and that a
 * change which fails at any tested step leaves nothing half done. The put tests work on the store
 * directly with good and bad content. The fault tests install a rule that makes chosen file
 * operations fail, run one change, lift the rule and compare memory and folder with a snapshot,
 * often again after a restart. The last tests send the same operations through a command
 * dispatcher, where the calling window's label and the JSON arguments are checked as well.
 */
#include "custom_sounds/sound_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "custom_sounds/sound_rows.h"
#include "custom_sounds/sound_scheme.h"
#include "fixture.h"

namespace zr::sounds::testing {
namespace {

using Outcome = FaultyFiles::Outcome;

// Builds a 30-byte tag: a 10-byte header whose last byte, 20, is the length of the body that
// resize() appends. Different fills give different tags around the same sound.
Bytes id3v2_tag(std::uint8_t fill) {
  Bytes b = bytes_of("ID3");
  b.insert(b.end(), {4, 0, 0, 0, 0, 0, 20});
  b.resize(b.size() + 20, fill);
  return b;
}
const Bytes kFrame = filled({0xFF, 0xFB, 0x90, 0x64}, 300);

class PutTest : public StoreTest {};

TEST_F(PutTest, SizesAndFormats) {
  // Both limits are tested from each side: CUSTOM_SOUND_MAX_BYTES is still stored and one byte
  // more is not, while the fLaC marker counts only from 12 bytes on.
  const struct {
    const char* what;
    Bytes data;
    std::string_view error;  // empty: stored
  } cases[] = {
      {"no bytes", {}, kEmptyFile},
      {"largest upload", wav(CUSTOM_SOUND_MAX_BYTES, 1), {}},
      {"one byte more", wav(CUSTOM_SOUND_MAX_BYTES + 1, 2), kTooLarge},
      {"unknown bytes", filled(bytes_of("OggS"), 64), kUnsupportedFormat},
      {"11 bytes of fLaC", filled(bytes_of("fLaC"), 11), kUnsupportedFormat},
      {"12 bytes of fLaC", filled(bytes_of("fLaC"), 12), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = store_->put("main", "n", c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(dir() / (r->id + "." + r->ext)), std::string(c.data.begin(), c.data.end()));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Only the largest upload and the 12-byte fLaC were stored; the four refusals left no record.
  EXPECT_EQ(store_->list("main").size(), 2u);
}

TEST_F(PutTest, TagsAreNotStoredAndDoNotChangeTheId) {
  Bytes v1 = filled(bytes_of("TAG"), 128);
  // The upload is 30 + 300 + 128 = 458 bytes, yet 300 are stored. The id is the hash of those 300,
  // which is why another tag, or none at the end, leads to the same record.
  const SoundMeta first = put_ok(id3v2_tag(0x01) + kFrame + v1, "first.mp3");
  EXPECT_EQ(first.ext, "mp3");
  EXPECT_EQ(first.mime, "audio/mpeg");
  EXPECT_EQ(first.bytes, kFrame.size());
  EXPECT_EQ(first.id, sound_id_from_bytes(kFrame));
  EXPECT_EQ(read_file(dir() / (first.id + ".mp3")), std::string(kFrame.begin(), kFrame.end()));

  now_ += 10;
  const SoundMeta second = put_ok(id3v2_tag(0x02) + kFrame, "second.mp3");
  EXPECT_EQ(second.id, first.id);
  // The second upload replaces the record instead of adding one, and brings its own name and time.
  EXPECT_EQ(store_->list("main"), (std::vector<SoundMeta>{second}));
  EXPECT_EQ(second.name, "second");
  EXPECT_EQ(second.added_at, first.added_at + 10);
}

TEST_F(PutTest, TenSoundsAtMostAndReuploadStillWorks) {
  std::vector<SoundMeta> stored;
  // Each seed gives other content and so another id, which fills the store exactly to its limit.
  // Seed 200 below is outside this range and therefore counts as new.
  for (std::uint8_t i = 0; i < CUSTOM_SOUND_LIMIT; ++i) stored.push_back(put_ok(wav(40, i)));
  const auto before = folder();
  const auto refused = store_->put("main", "new", wav(40, 200));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kTooMany);
  EXPECT_EQ(folder(), before);
  // The ten sounds share one time, so the repeated upload needs a later one to be sure of the last
  // place in the list.
  now_ += 1;
  EXPECT_EQ(put_ok(wav(40, 3), "again").id, stored[3].id);
  EXPECT_EQ(store_->list("main").back().name, "again");
}

TEST_F(PutTest, ListOrderIsAddedAtThenId) {
  // Ids are content hashes: pick contents whose ids begin with b, c and a.
  std::map<char, Bytes> by_first;
  // Tries seeds until there is one content for each of the three letters; emplace() ignores a
  // letter that is already there.
  for (std::uint8_t seed = 0; by_first.size() < 3; ++seed) {
    Bytes b = wav(40, seed);
    const char c = sound_id_from_bytes(b)[0];
    if (c == 'a' || c == 'b' || c == 'c') by_first.emplace(c, std::move(b));
  }
  // The sound b is stored first but with the latest time, so it comes last. The other two share
  // time 3 and fall back to their ids, which puts a before c although c was stored earlier: acb.
  now_ = 5;
  put_ok(by_first['b'], "b");
  now_ = 3;
  put_ok(by_first['c'], "c");
  put_ok(by_first['a'], "a");
  std::string order;
  for (const auto& m : store_->list("main")) order += m.name;
  EXPECT_EQ(order, "acb");
}

TEST_F(PutTest, NoStorageFolder) {
  platform_.environment.clear();
  EXPECT_EQ(store_->put("main", "n", wav()).error(), kNoStorageDir);
  EXPECT_TRUE(store_->list("main").empty());
}

// A failed change leaves memory, index.json and the folder as they were.
class FaultTest : public StoreTest {
 protected:
  // Holds what the store reports and what lies in the folder, so a change that reached only one of
  // them still shows as a difference.
  struct Snapshot {
    std::vector<SoundMeta> list;
    std::vector<std::pair<std::string, std::string>> files;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  // A failed rename of the index leaves its temporary file behind; it is
  // never read, so it is not part of what a failure must keep.
  Snapshot snapshot() {
    Snapshot s{store_->list("main"), folder()};
    std::erase_if(s.files, [](const auto& f) { return f.first == "index.json.tmp"; });
    return s;
  }

  // Fails the operation `op` on every path that contains `fragment`.
  void fail_on(Op op, std::string fragment, Outcome outcome = Outcome::Fail) {
    // The lambda keeps copies of all three values because it is called long after fail_on() has
    // returned.
    files_->fault = [op, fragment, outcome](Op o, const fs::path& p) {
      return o == op && p.string().find(fragment) != std::string::npos ? outcome : Outcome::Ok;
    };
  }
  // Has to run before the state is compared or the store restarted, so that those steps meet
  // working files.
  void heal() {
    files_->fault = [](Op, const fs::path&) { return Outcome::Ok; };
  }
};

TEST_F(FaultTest, FailedPutChangesNothing) {
  const SoundMeta kept = put_ok(wav(64, 1), "kept");
  const Bytes fresh = wav(64, 2);
  const std::string fresh_file = sound_id_from_bytes(fresh) + ".wav";
  const std::string kept_file = kept.id + ".wav";
  // The rows follow a put through its steps: folder, sound file, its rename, index, index rename.
  // A new id must leave no trace, and a stored id must keep its old file and record, even when the
  // new file is cut short.
  const struct {
    const char* what;
    Op op;
    std::string suffix;
    Bytes data;
    Outcome outcome = Outcome::Fail;
  } cases[] = {
      {"folder, new id", Op::MakeDirs, "custom-sounds", fresh},
      {"sound file, new id", Op::Write, fresh_file, fresh},
      {"sound file rename, new id", Op::Rename, fresh_file + ".tmp", fresh},
      {"index, new id", Op::Write, "index.json.tmp", fresh},
      {"index rename, new id", Op::Rename, "index.json.tmp", fresh},
      {"sound file, stored id", Op::Write, kept_file, wav(64, 1)},
      {"sound file cut short, stored id", Op::Write, kept_file, wav(64, 1), Outcome::Partial},
      {"sound file rename, stored id", Op::Rename, kept_file + ".tmp", wav(64, 1)},
      {"index, stored id", Op::Write, "index.json.tmp", wav(64, 1)},
      {"index rename, stored id", Op::Rename, "index.json.tmp", wav(64, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot before = snapshot();
    // A later time, like the name used below, makes a record that was changed by mistake differ
    // from the one in the snapshot.
    now_ += 1;
    fail_on(c.op, c.suffix, c.outcome);
    const auto r = store_->put("main", "changed", c.data);
    heal();
    // A put that wrongly succeeds shows up as "stored" in the failure message, and error() is not
    // called on a good result.
    EXPECT_EQ(r.ok() ? "stored" : r.error(), kWriteFailed);
    EXPECT_EQ(snapshot(), before);
    // The restart checks the index on disk as well; until then the list could still come from
    // memory.
    restart();
    EXPECT_EQ(store_->list("main"), before.list);
  }
}

TEST_F(FaultTest, FailedDeleteKeepsRecordFileAndIndex) {
  const SoundMeta kept = put_ok(wav(64, 1), "kept");
  // A delete writes the index before it touches the sound file, so a failure in either index step
  // must leave the record and the file in place.
  for (const Op op : {Op::Write, Op::Rename}) {
    const Snapshot before = snapshot();
    fail_on(op, "index.json.tmp");
    const auto st = store_->remove("main", kept.id);
    heal();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), kWriteFailed);
    EXPECT_EQ(snapshot(), before);
  }
  // A failure to delete the file after the index is written is not the
  // caller's concern: the record is gone.
  fail_on(Op::Remove, kept.id + ".wav");
  EXPECT_TRUE(store_->remove("main", kept.id).ok());
  heal();
  restart();
  EXPECT_TRUE(store_->list("main").empty());
}

// A process killed between the two renames of a put, or between a delete's
// index write and its unlink, leaves a file nothing names; the next start
// removes it and every stray temporary, and touches nothing the index names.
TEST_F(FaultTest, TheNextStartRemovesOrphansAndTemporaries) {
  const SoundMeta a = put_ok(wav(64, 1), "a");
  const SoundMeta b = put_ok(kFrame, "b");
  // The folder as it is now, with only indexed sounds and the index, is what the clean-up has to
  // bring back.
  const auto indexed = folder();
  const auto listed = store_->list("main");
  const std::string orphan_id = sound_id_from_bytes(wav(64, 9));
  // A file is kept only if id and extension both match a record, so the .mp3 beside the stored
  // .wav of the same id has to go.
  const std::vector<std::pair<std::string, std::string>> planted = {
      {orphan_id + ".wav", "orphan sound"},      // put killed before its index rename
      {a.id + ".mp3", "same id, other format"},  // not the extension the index names
      {orphan_id + ".wav.tmp", "half a sound"},  // put killed while writing
      {"index.json.tmp", "{\"half\":"},          // index write killed
  };
  for (const auto& [name, text] : planted) write_file(dir() / name, text);
  write_file(dir() / "notes.txt", "not the store's");  // a name the store never writes stays
  restart();
  store_->remove_orphans();
  auto expected = indexed;
  expected.emplace_back("notes.txt", "not the store's");
  // The lists are compared in order, so the added name has to be sorted into place.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder(), expected);
  EXPECT_EQ(store_->list("main"), listed);
  EXPECT_EQ(listed.size(), 2u);
  ASSERT_TRUE(store_->read_sound(b.id));
  EXPECT_EQ(store_->read_sound(b.id)->body, std::string(kFrame.begin(), kFrame.end()));

  // An index that cannot be read keeps every file: a damaged index must not
  // cost the sounds.
  write_file(index_path(), "{\"broken");
  // This file would be removed under a good index, as the first half shows; here it has to stay
  // because nothing can tell it from a real sound.
  write_file(dir() / (orphan_id + ".wav"), "orphan sound");
  const auto damaged = folder();
  restart();
  store_->remove_orphans();
  EXPECT_EQ(folder(), damaged);
}

// Each rename is followed by a flush of the folder, so a power loss after an
// answered put or delete cannot bring the old entries back.
TEST_F(FaultTest, EveryRenameIsFollowedByAFolderFlush) {
  std::vector<std::pair<Op, fs::path>> ops;
  // The rule only records and lets everything pass. It refers to the local list, so heal() must
  // replace it before the test ends.
  files_->fault = [&ops](Op op, const fs::path& p) {
    ops.emplace_back(op, p);
    return Outcome::Ok;
  };
  const SoundMeta m = put_ok(wav(64, 3));
  ASSERT_TRUE(store_->remove("main", m.id).ok());
  heal();
  std::size_t renames = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].first != Op::Rename) continue;
    ++renames;
    // Stops the test when a rename is the last operation, since the next lines read the entry
    // after it.
    ASSERT_LT(i + 1, ops.size());
    EXPECT_EQ(ops[i + 1].first, Op::SyncFolder) << ops[i].second;
    EXPECT_EQ(ops[i + 1].second, dir()) << ops[i].second;
  }
  EXPECT_EQ(renames, 3u);  // the sound file and the index on put, the index on delete
}

TEST_F(FaultTest, DeleteOfAnUnknownIdWritesNothing) {
  put_ok(wav(64, 1));
  const auto index_before = read_file(index_path());
  files_->fault = [](Op, const fs::path&) { return Outcome::Throw; };  // any file operation would throw
  // An unknown but well-formed id counts as already deleted and succeeds. The upper-case id below
  // is refused as malformed instead.
  EXPECT_TRUE(store_->remove("main", "0123456789abcdef").ok());
  heal();
  EXPECT_EQ(read_file(index_path()), index_before);
  EXPECT_EQ(store_->remove("main", "0123456789ABCDEF").error(), kBadId);
}

TEST_F(FaultTest, AThrowPoisonsChangesButNotReads) {
  const SoundMeta kept = put_ok(wav(64, 1), "kept");
  fail_on(Op::Write, "index.json.tmp", Outcome::Throw);
  EXPECT_THROW((void)store_->put("main", "n", wav(64, 2)), std::runtime_error);
  heal();
  EXPECT_TRUE(store_->poisoned());
  // The file operations work again by now, so this refusal comes from the poisoned state and not
  // from the fault rule.
  EXPECT_EQ(store_->put("main", "n", wav(64, 3)).error(), kLockPoisoned);
  EXPECT_EQ(store_->remove("main", kept.id).error(), kLockPoisoned);
  EXPECT_FALSE(store_->list("main").empty());
  const auto served = store_->read_sound(kept.id);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->mime, "audio/wav");
  // Checks before the lock still answer with their own codes.
  EXPECT_EQ(store_->put("main", "n", {}).error(), kEmptyFile);
  EXPECT_EQ(store_->remove("main", "x").error(), kBadId);
}

// The rows behind a real dispatcher, as the windows call them.
class RowsTest : public StoreTest {
 protected:
  // Runs each task at once on the calling thread, so the answer is there when dispatch() returns
  // and no test has to wait.
  struct InlineRuntime final : cmd::TaskRuntime {
    void spawn(std::function<void()> task) override { task(); }
  };
  struct Answer {
    bool ok;
    std::string text;
  };

  RowsTest() {
    cmd::CommandTable table = cmd::table_of(custom_sound_rows(store_.get()));
    dispatcher_ = std::make_unique<cmd::Dispatcher>(std::move(table), rules_, std::make_shared<InlineRuntime>(),
                                                    [](std::function<void()> fn) { fn(); });
  }

  // Returns the command's own answer, or a failed one with a fixed text when no row takes the name
  // or the reply is never used. The reply writes to a local variable, which works because
  // everything runs inline.
  Answer call(std::string_view name, std::string label, json::Value args = json::Value::object()) {
    std::optional<Answer> answer;
    shell::Reply reply([&answer](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; });
    const shell::Caller caller{std::move(label), "zentavrill://app/index.html", {}};
    if (!dispatcher_->dispatch(name, args, caller, reply)) return {false, "not handled"};
    return answer.value_or(Answer{false, "unanswered"});
  }

  static json::Value put_args(const Bytes& b, std::string name = "tone.wav") {
    return json::Value{{"name", std::move(name)}, {"bytes", b}};
  }

  rules::MainWindowGone gone_;
  // The rules are built from the member above and the dispatcher uses the rules, so the order of
  // these members matters for construction and destruction.
  rules::WindowRules rules_{rules::PageTrust::AppOnly, gone_};
  std::unique_ptr<cmd::Dispatcher> dispatcher_;
};

TEST_F(RowsTest, WindowsAndAnswers) {
  const Answer put = call("custom_sound_put", "market:::m1", put_args(wav()));
  ASSERT_TRUE(put.ok) << put.text;
  const auto meta = nlohmann::json::parse(put.text);
  const std::string id = meta.at("id");
  // The record's own field order reaches the page, not sorted keys.
  EXPECT_EQ(put.text, sound_meta_to_json(store_->list("main").at(0)));
  EXPECT_TRUE(put.text.starts_with(R"({"id":")")) << put.text;

  for (const auto& [name, args] : {std::pair{"custom_sound_put", put_args(wav(64, 9))},
                                   std::pair{"custom_sound_delete", json::Value{{"id", id}}}}) {
    // Both calls have valid arguments, so only the window's label can be the reason for the
    // refusal.
    const Answer refused = call(name, "radar-1", args);
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(refused.text, kRestrictedWindow) << name;
  }
  // One sound is stored at this point. A restricted window is not told so: it gets an empty list
  // rather than an error.
  EXPECT_EQ(call("custom_sound_list", "radar-1").text, "[]");
  EXPECT_EQ(nlohmann::json::parse(call("custom_sound_list", "main").text).size(), 1u);

  const Answer deleted = call("custom_sound_delete", "main", json::Value{{"id", id}});
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.text, "null");
  EXPECT_EQ(call("custom_sound_list", "main").text, "[]");
}

TEST_F(RowsTest, ArgumentsAreCheckedBeforeTheWindow) {
  Bytes sample = wav();
  json::Value too_big = put_args(sample);
  // 256 and -1 lie just outside the range of a byte, and the rest of the list stays valid, so a
  // single bad entry must be enough.
  too_big["bytes"][20] = 256;
  json::Value negative = put_args(sample);
  negative["bytes"][20] = -1;
  for (const auto& args : {too_big, negative, json::Value{{"name", "n"}}, json::Value{{"bytes", sample}}}) {
    // With valid arguments radar-1 would get the restricted-window error. Getting the argument
    // error from both windows shows which check comes first.
    for (const char* label : {"main", "radar-1"}) {
      const Answer a = call("custom_sound_put", label, args);
      EXPECT_FALSE(a.ok);
      EXPECT_TRUE(a.text.starts_with("invalid args `")) << a.text;
    }
  }
  EXPECT_TRUE(call("custom_sound_delete", "radar-1", json::Value::object()).text.starts_with("invalid args `id`"));
  EXPECT_TRUE(store_->list("main").empty());
}

}  // namespace
}  // namespace zr::sounds::testing
