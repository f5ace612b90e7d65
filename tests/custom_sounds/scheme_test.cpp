/*
 * Sends requests for stored sounds to the scheme handler and checks the status, headers and body
 * that come back. The fixture stores one sound before each test, and get() hands a path, an origin
 * and a window label to the handler and catches the answer in a fake responder. The headers
 * expected with a 200 come from served(); refusals must carry none. Later tests first change the
 * files, the index or the fault rule and then ask again, and one calls the form that returns its
 * answer.
 */
#include "custom_sounds/sound_scheme.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace zr::sounds::testing {
namespace {

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  int answers = 0;
};

// Counts the calls besides keeping the last answer, so get() can tell a single answer from none or
// two.
class FakeResponder final : public SoundResponder {
 public:
  Response got;
  void respond(int status, Headers headers, std::string body) override {
    got.status = status;
    got.headers = std::move(headers);
    got.body = std::move(body);
    ++got.answers;
  }
};

const Bytes kMp3 = filled({0xFF, 0xFB, 0x90, 0x64}, 200);
const std::string kAppOrigin = "zentavrill://app";

class SchemeTest : public StoreTest {
 protected:
  SchemeTest() : id_(put_ok(kMp3, "beep.mp3").id) {}

  // The responder is a local, so the handler has to answer before it returns; any count of answers
  // other than 1 fails the calling test.
  Response get(std::string path, std::optional<std::string> origin = std::nullopt, std::string label = "main") {
    FakeResponder responder;
    sound_protocol_handler(*store_, app_page_origins(rules::PageTrust::AppOnly),
                           SoundRequest{std::move(label), std::move(path), std::move(origin)}, responder);
    EXPECT_EQ(responder.got.answers, 1);
    return responder.got;
  }

  // Headers are compared in order, so this list must follow the handler's, with the granted origin
  // last.
  static Headers served(const std::string& mime, std::optional<std::string> origin = std::nullopt) {
    Headers h{{"Content-Type", mime},
              {"X-Content-Type-Options", "nosniff"},
              {"Vary", "Origin"},
              {"Cache-Control", "no-cache"}};
    if (origin) h.emplace_back("Access-Control-Allow-Origin", *origin);
    return h;
  }

  std::string id_;
  const std::string body_{kMp3.begin(), kMp3.end()};
};

TEST_F(SchemeTest, Paths) {
  // The id needs at least one letter here, or its upper-case form would equal it and be found.
  std::string upper = id_;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The extension, a query and the number of leading slashes do not matter, but the id must be
  // exact: 15 characters, 17 characters or a percent sign in front of it or inside it give 404.
  const struct {
    std::string path;
    bool found;
  } cases[] = {
      {"/" + id_ + ".mp3", true},
      {"/" + id_ + ".wav", true},  // the record's type, not the address's
      {"/" + id_, true},
      {"//" + id_ + ".mp3", true},
      {"/" + id_ + ".mp3?v=2", true},
      {id_ + ".mp3", true},
      {"/" + upper + ".mp3", false},
      {"/" + id_.substr(1) + ".mp3", false},
      {"/" + id_ + "0.mp3", false},
      {"/%" + id_.substr(0, 2) + id_.substr(2) + ".mp3", false},
      {"/" + id_.substr(0, 15) + "%" + id_.substr(15), false},
      {"/0123456789abcdef.mp3", false},
      {"/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Response r = get(c.path);
    if (c.found) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.headers, served("audio/mpeg"));
      EXPECT_EQ(r.body, body_);
    } else {
      EXPECT_EQ(r.status, 404);
      EXPECT_TRUE(r.headers.empty());
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST_F(SchemeTest, Windows) {
  EXPECT_EQ(get("/" + id_ + ".mp3", kAppOrigin, "market:::0xabc").status, 200);
  // The origin is a granted one, so the label alone causes the 403. Near misses are refused too:
  // Main differs by case, and market::x has one colon fewer than the accepted market:::0xabc.
  for (const char* label : {"radar-1", "radar-", "Main", "", "market::x"}) {
    const Response r = get("/" + id_ + ".mp3", kAppOrigin, label);
    EXPECT_EQ(r.status, 403) << label;
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(SchemeTest, OnlyOurOwnOriginIsGranted) {
  // An origin that is not granted still gets status 200; only Access-Control-Allow-Origin is left
  // out. The whole string has to match, so a trailing slash or upper case loses the grant.
  const struct {
    std::optional<std::string> origin;
    bool echoed;
  } cases[] = {
      {std::nullopt, false},
      {kAppOrigin, true},
      {"null", false},
      {"https://example.com", false},
      {"x://app", false},  // any scheme before our host is not our page
      {"http://app", false},
      {"zentavrill://app/", false},
      {"ZENTAVRILL://app", false},
      {"zentavrill://app.example.com", false},
      {"http://localhost:5173", false},  // the dev server only where the build trusts it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("(none)"));
    const Response r = get("/" + id_ + ".mp3", c.origin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers, served("audio/mpeg", c.echoed ? c.origin : std::nullopt));
  }
  const auto dev = app_page_origins(rules::PageTrust::AppAndDevServer);
  EXPECT_NE(std::find(dev.begin(), dev.end(), "http://localhost:5173"), dev.end());
  EXPECT_NE(std::find(dev.begin(), dev.end(), kAppOrigin), dev.end());
}

TEST_F(SchemeTest, RecordsWithoutAServableFile) {
  fs::remove(dir() / (id_ + ".mp3"));
  EXPECT_EQ(get("/" + id_ + ".mp3").status, 404);
  EXPECT_EQ(store_->list("main").size(), 1u);  // still listed

  // A hand-edited index naming an extension the store never writes, with a
  // file of that name beside it.
  const std::string odd = "00000000000000aa";
  // The id is well formed and the size of 3 matches the file, so neither can explain the 404.
  write_file(index_path(), R"({")" + odd + R"(":{"id":")" + odd +
                               R"(","name":"x","ext":"ogg","mime":"audio/ogg","bytes":3,"added_at":1}})");
  write_file(dir() / (odd + ".ogg"), "abc");
  restart();
  EXPECT_EQ(get("/" + odd + ".ogg").status, 404);
  // Stray files the index does not name are never served.
  write_file(dir() / "00000000000000bb.wav", "RIFF....WAVE");
  EXPECT_EQ(get("/00000000000000bb.wav").status, 404);

  platform_.environment.clear();
  EXPECT_EQ(get("/" + odd + ".ogg").status, 404);
}

TEST_F(SchemeTest, TheShellFormKeepsTheHeaderOrder) {
  const auto r = serve_sound_request(*store_, app_page_origins(rules::PageTrust::AppOnly),
                                     SoundRequest{"main", "/" + id_ + ".mp3", kAppOrigin});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "audio/mpeg");
  // The content type has its own field in this form, so it is absent from the list.
  const Headers rest{{"X-Content-Type-Options", "nosniff"},
                     {"Vary", "Origin"},
                     {"Cache-Control", "no-cache"},
                     {"Access-Control-Allow-Origin", kAppOrigin}};
  EXPECT_EQ(r.headers, rest);
  EXPECT_EQ(r.body, body_);
  const auto refused = serve_sound_request(*store_, {}, SoundRequest{"radar-1", "/" + id_ + ".mp3", {}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.content_type.empty());
  EXPECT_TRUE(refused.headers.empty());
}

TEST_F(SchemeTest, APoisonedIndexIsStillServed) {
  files_->fault = [](Op op, const fs::path&) {
    return op == Op::Write ? FaultyFiles::Outcome::Throw : FaultyFiles::Outcome::Ok;
  };
  EXPECT_THROW((void)store_->put("main", "n", wav()), std::runtime_error);
  // Without this the request below would prove nothing. The fault rule is still set, but it lets
  // every operation except a write through.
  ASSERT_TRUE(store_->poisoned());
  EXPECT_EQ(get("/" + id_ + ".mp3").status, 200);
}

}  // namespace
}  // namespace zr::sounds::testing
