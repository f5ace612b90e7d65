/*
 * Tests the way of a websocket frame from raw text to window event: frames become tagged JSON
 * lines, lines gather in a FrameBatch, and a flush sends the batch through a StreamOutlet to a
 * window. The same suite covers what is kept or shown beside that path: console lines, frame
 * counters with previews, and redacted secrets. A fake emitter records the events, and times are
 * passed in, so no test waits on a real clock.
 */
#include "streams/stream_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "streams/delivery.h"
#include "streams/diag.h"
#include "streams/registry.h"

namespace {

using namespace zr::streams;
using namespace std::chrono_literals;

// Builds objects nested to the given depth around the number 1: nest(2) gives {"a":{"a":1}}.
std::string nest(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

// The expected line for a value that is not an object: it is carried under payload beside the two
// tags. json_string must already be JSON text, since it is inserted as it stands.
std::string wrapped_text(std::string_view channel, std::string_view json_string) {
  return "{\"_channel\":\"" + std::string(channel) +
         "\",\"_stream\":\"ridivedaza\",\"payload\":" + std::string(json_string) + "}\r\n";
}

TEST(stream_lines, FramesBecomeCanonicalTaggedLines) {
  struct Case {
    const char* name;
    std::string frame;
    std::string lines;
    EventClass flags;
  };
  // Members come out in byte order: digits, upper case, underscore, lower case, so 1, A, _channel,
  // _stream, _z, b. A top-level array gives one line per element and its flags combine, so a
  // price_change with a book sets both. An inner array is not split, and a book inside it sets no
  // flag. 18446744073709551615 still fits 64 bits and stays exact, while the next integer turns
  // into a floating-point number. Text that fails to parse, such as two values, 1e400 or a lone
  // surrogate, is carried whole as a JSON string.
  const std::vector<Case> cases = {
      {"book object",
       R"({"market":"m","event_type":"book","asset_id":"a"})",
       "{\"_channel\":\"market\",\"_stream\":\"ridivedaza\",\"asset_id\":\"a\",\"event_type\":\"book\",\"market\":"
       "\"m\"}"
       "\r\n",
       {true, false}},
      {"array split in order",
       R"([{"event_type":"price_change"},{"event_type":"book"}])",
       "{\"_channel\":\"market\",\"_stream\":\"ridivedaza\",\"event_type\":\"price_change\"}\r\n"
       "{\"_channel\":\"market\",\"_stream\":\"ridivedaza\",\"event_type\":\"book\"}\r\n",
       {true, true}},
      {"empty array", " [ ] ", "", {false, false}},
      {"digit, upper-case and lower-case names, nested too",
       R"({"b":1,"A":2,"1":3,"_z":4,"n":{"b":1,"B":2,"_":0}})",
       "{\"1\":3,\"A\":2,\"_channel\":\"market\",\"_stream\":\"ridivedaza\",\"_z\":4,\"b\":1,"
       "\"n\":{\"B\":2,\"_\":0,\"b\":1}}\r\n",
       {false, false}},
      {"tags overwritten",
       R"({"_stream":"x","_channel":"user","v":null})",
       "{\"_channel\":\"market\",\"_stream\":\"ridivedaza\",\"v\":null}\r\n",
       {false, false}},
      {"repeated member keeps the last",
       R"({"a":1,"a":2})",
       "{\"_channel\":\"market\",\"_stream\":\"ridivedaza\",\"a\":2}\r\n",
       {false, false}},
      {"nested array is one wrapper",
       R"([[1,{"event_type":"book"}],true])",
       wrapped_text("market", R"([1,{"event_type":"book"}])") + wrapped_text("market", "true"),
       {false, false}},
      {"numbers",
       R"([1.50,18446744073709551615,-9223372036854775808,1e2,18446744073709551616,-0.25])",
       wrapped_text("market", "1.5") + wrapped_text("market", "18446744073709551615") +
           wrapped_text("market", "-9223372036854775808") + wrapped_text("market", "100.0") +
           wrapped_text("market", "1.8446744073709552e+19") + wrapped_text("market", "-0.25"),
       {false, false}},
      {"escapes",
       "\"a\\tb\\u001Fc\\/\\u00e9\\\"\\\\\"",
       wrapped_text("market", "\"a\\tb\\u001fc/é\\\"\\\\\""),
       {false, false}},
      {"JSON string", "\"hello\"", wrapped_text("market", "\"hello\""), {false, false}},
      {"not JSON: same wrapper as that string", "hello", wrapped_text("market", "\"hello\""), {false, false}},
      {"two values are not JSON",
       R"({"a":1} {"b":2})",
       wrapped_text("market", R"("{\"a\":1} {\"b\":2}")"),
       {false, false}},
      {"number too large", "[1e400]", wrapped_text("market", "\"[1e400]\""), {false, false}},
      {"lone surrogate", R"("\ud800x")", wrapped_text("market", R"("\"\\ud800x\"")"), {false, false}},
      {"control bytes of a non-JSON text", "PI\nNG\x01", wrapped_text("market", "\"PI\\nNG\\u0001\""), {false, false}},
  };
  for (const auto& c : cases) {
    FrameLines got = frame_to_stream_lines(c.frame, "market");
    EXPECT_EQ(got.text, c.lines) << c.name;
    EXPECT_EQ((EventClass{got.is_market_event, got.is_price_event}), c.flags) << c.name;
  }
}

// The limit decides between two shapes. At 127 levels the tags are merged into the object itself;
// one level more and the whole frame becomes an escaped string under payload.
TEST(stream_lines, NestingOf127LevelsIsReadAnd128IsCarriedAsText) {
  FrameLines deep_ok = frame_to_stream_lines(nest(127), "user");
  EXPECT_EQ(deep_ok.text.rfind("{\"_channel\":\"user\",\"_stream\":\"ridivedaza\",\"a\":{\"a\":", 0), 0u);
  EXPECT_EQ(deep_ok.text.find("payload"), std::string::npos);

  FrameLines too_deep = frame_to_stream_lines(nest(128), "user");
  EXPECT_EQ(too_deep.text.rfind("{\"_channel\":\"user\",\"_stream\":\"ridivedaza\",\"payload\":\"{\\\"a\\\":", 0), 0u);
}

TEST(stream_lines, EventClassesCompareTheTopLevelStringExactly) {
  struct Case {
    const char* frame;
    EventClass flags;
  };
  // Only book counts as a market event without being a price event; the other four known names set
  // both flags. A change of case, a trailing space, a number or a nested member sets neither.
  const Case cases[] = {
      {R"({"event_type":"book"})", {true, false}},
      {R"({"event_type":"price_change"})", {true, true}},
      {R"({"event_type":"best_bid_ask"})", {true, true}},
      {R"({"event_type":"last_trade_price"})", {true, true}},
      {R"({"event_type":"tick_size_change"})", {true, true}},
      {R"({"event_type":"BOOK"})", {false, false}},
      {R"({"event_type":"Book"})", {false, false}},
      {R"({"event_type":"book "})", {false, false}},
      {R"({"event_type":7})", {false, false}},
      {R"({"inner":{"event_type":"book"}})", {false, false}},
      {R"("book")", {false, false}},
  };
  for (const auto& c : cases) {
    FrameLines got = frame_to_stream_lines(c.frame, "market");
    EXPECT_EQ((EventClass{got.is_market_event, got.is_price_event}), c.flags) << c.frame;
  }
}

struct Emitted {
  std::string label, event, payload;
};

// Records events without a lock, as these tests use it from a single thread. Two windows are open
// from the start, and the sets are public so that a test can change them directly.
class FakeEmitter : public StreamWindows {
 public:
  std::set<std::string, std::less<>> windows{"main", "m1:::marketView"};
  std::set<std::string, std::less<>> closing;
  std::vector<Emitted> emitted;

  bool window_open(std::string_view label) const override { return windows.contains(label); }
  bool is_window_closing(std::string_view label) const override { return closing.contains(label); }
  void forget_closing_window(std::string_view label) override { closing.erase(std::string(label)); }
  std::vector<std::string> window_labels() const override { return {windows.begin(), windows.end()}; }
  bool has_web_window(std::string_view label) const override { return windows.contains(label); }
  void emit(std::string_view label, std::string event_name, std::string payload_json) override {
    emitted.push_back({std::string(label), std::move(event_name), std::move(payload_json)});
  }
};

struct Delivery {
  FakeEmitter emitter;
  // A shorthand for the emitter's own set, so emitter must be declared before it. A copy of this
  // struct would still refer to the first object's set.
  std::set<std::string, std::less<>>& closing = emitter.closing;
  StreamOutlet outlet{emitter};
};

TEST(stream_lines, BatchFillsAtTheLimitAndOneFlushSendsEverything) {
  Delivery d;
  // An arbitrary start away from zero, so that a flush time counted from the clock's origin would
  // not pass.
  const auto t0 = zr::async::TimePoint{} + 5s;
  FrameBatch batch(t0);
  EXPECT_EQ(batch.next_flush, t0 + 16ms);
  EXPECT_GE(batch.text.capacity(), 8192u);

  // The sizes run 65,534, then 65,535, then 65,538, and only the last append reports a full batch.
  // The text passes the limit because a line is added whole, not split.
  EXPECT_FALSE(batch_append(batch, std::string(65534, 'a')));
  EXPECT_FALSE(batch_append(batch, "b")) << "65,535 bytes in all";
  EXPECT_TRUE(batch_append(batch, "c\r\n")) << "the append that reaches 65,536 bytes";

  batch_flush(batch, d.outlet, "main", t0 + 3ms);
  ASSERT_EQ(d.emitter.emitted.size(), 1u);
  EXPECT_EQ(d.emitter.emitted[0].event, "stream-data//main");
  // The payload is the batch as one JSON string, so the line end shows up escaped inside the
  // quotes.
  EXPECT_EQ(d.emitter.emitted[0].payload, "\"" + std::string(65534, 'a') + "bc\\r\\n\"");
  EXPECT_TRUE(batch.text.empty());
  EXPECT_LT(batch.text.capacity(), 8192u) << "the reserve serves only the first fill";
  // The next flush is counted from the time of this one, not from the old schedule: 3 + 16 = 19
  // ms.
  EXPECT_EQ(batch.next_flush, t0 + 19ms);

  // A flush with nothing pending sends no event but still moves the next time on, to 40 + 16 = 56
  // ms.
  batch_flush(batch, d.outlet, "main", t0 + 40ms);
  EXPECT_EQ(d.emitter.emitted.size(), 1u) << "nothing pending, nothing sent";
  EXPECT_EQ(batch.next_flush, t0 + 56ms);
}

TEST(stream_lines, ClosingOrMissingWindowsGetNothing) {
  Delivery d;
  d.closing.insert("m1:::marketView");
  FrameBatch batch(zr::async::TimePoint{});
  // One label has an open window marked as closing, the other has no window at all; data, ping and
  // signal must be dropped for both.
  for (const char* label : {"m1:::marketView", "gone"}) {
    ASSERT_FALSE(batch_append(batch, "x\r\n"));
    batch_flush(batch, d.outlet, label, zr::async::TimePoint{});
    EXPECT_TRUE(batch.text.empty()) << "a dropped batch is lost, not kept: " << label;
    emit_stream_ping(d.outlet, label, 5);
    emit_stream_signal(d.outlet, label, kIsConnectedEvent);
  }
  EXPECT_TRUE(d.emitter.emitted.empty());

  emit_stream_data(d.outlet, "main", "{\"a\":\"\\\"\"}\r\n");
  emit_stream_ping(d.outlet, "main", 42);
  emit_stream_signal(d.outlet, "main", kStreamReconnectingEvent);
  emit_stream_signal(d.outlet, "main", kIsConnectedEvent);
  ASSERT_EQ(d.emitter.emitted.size(), 4u);
  // The text is itself JSON and is encoded once more as a string, so its quotes and backslashes
  // gain another level of escaping.
  EXPECT_EQ(d.emitter.emitted[0].payload, R"("{\"a\":\"\\\"\"}\r\n")");
  EXPECT_EQ(d.emitter.emitted[1].event, "stream-ping//main");
  EXPECT_EQ(d.emitter.emitted[1].payload, "42");
  EXPECT_EQ(d.emitter.emitted[2].event, "stream-reconnecting//main");
  EXPECT_EQ(d.emitter.emitted[3].event, "is-connected//main");
  // A signal carries no data, so its payload is the JSON value null.
  EXPECT_EQ(d.emitter.emitted[3].payload, "null");
}

TEST(stream_lines, ConsoleLinesAreWholeAndKeepPeerControlCharactersOut) {
  EXPECT_EQ(stream_console_line(ConsoleKind::error, "market", "read error: x"),
            "\x1b[31m[RIDIVEDAZA][ERROR:market] read error: x\x1b[0m\n");
  EXPECT_EQ(stream_console_line(ConsoleKind::connection, "synthetic", "ok"),
            "\x1b[34m[RIDIVEDAZA][CONNECTION:synthetic] ok\x1b[0m\n");
  EXPECT_EQ(stream_console_line(ConsoleKind::heartbeat, "user", "PING sent."),
            "\x1b[90m[RIDIVEDAZA][HEARTBEAT:user] PING sent.\x1b[0m\n");
  EXPECT_EQ(stream_console_line(ConsoleKind::error, "user",
                                "close: \x1b[2J\r\n\x7f\xc2\x9b"
                                "1m é"),
            "\x1b[31m[RIDIVEDAZA][ERROR:user] close: \\u001b[2J\\u000d\\u000a\\u007f\\u009b1m é\x1b[0m\n");

  // A pipe takes the place of standard output, so the bytes that reach the descriptor can be
  // compared.
  std::array<int, 2> fds{};
  ASSERT_EQ(::pipe(fds.data()), 0);
  StreamConsole console(fds[1]);
  log_stream_heartbeat("market", "PING sent.", console);
  ::close(fds[1]);
  // The write end is already closed here, so the read would report end of file and not block if
  // nothing had been written.
  std::string got(256, '\0');
  got.resize(static_cast<std::size_t>(::read(fds[0], got.data(), got.size())));
  ::close(fds[0]);
  EXPECT_EQ(got, "\x1b[90m[RIDIVEDAZA][HEARTBEAT:market] PING sent.\x1b[0m\n");

  StreamConsole no_console(-1);
  log_stream_error("market", "discarded", no_console);  // no standard output: no error, no crash
}

TEST(stream_lines, FrameStatsCountEveryFrameAndPreviewTheFirstAndEveryHundredth) {
  GuardedRegistry registry;
  // Indexing creates the entry for main; frames are counted only for scopes that are already in
  // the registry.
  registry.with([](StreamRegistry& r) { r.scopes["main"]; });
  const auto now = std::chrono::system_clock::time_point{} + 1234ms;
  for (int frame = 1; frame <= 200; ++frame) {
    record_frame_stats(registry, "main", "market", "frame " + std::to_string(frame), now);
    auto preview = registry.with([](StreamRegistry& r) { return r.scopes["main"].market_diag.last_frame_preview; });
    // The preview changes at frames 1, 100 and 200 and stands still in between, so after frame 99
    // it still shows frame 1.
    const char* expected = frame < 100 ? "frame 1" : frame < 200 ? "frame 100" : "frame 200";
    if (frame == 1 || frame == 2 || frame == 99 || frame == 100 || frame == 200) {
      EXPECT_EQ(preview, expected) << "after frame " << frame;
    }
  }
  // The time lies 5 ms before 1970, which an unsigned millisecond field cannot hold, so it is
  // stored as 0.
  record_frame_stats(registry, "main", "user", "u", std::chrono::system_clock::time_point{} - 5ms);
  // The channel name is matched exactly: User is not user and counts as market, which makes 200 +
  // 1 = 201 frames there.
  record_frame_stats(registry, "main", "User", "m", now);
  record_frame_stats(registry, "other", "user", "nobody", now);
  registry.with([](StreamRegistry& r) {
    EXPECT_EQ(r.scopes.size(), 1u) << "an unregistered scope is not added";
    const auto& e = r.scopes["main"];
    EXPECT_EQ(e.market_diag.frames_received, 201u);
    EXPECT_EQ(e.market_diag.last_frame_at_unix_ms, 1234u);
    EXPECT_EQ(e.user_diag.frames_received, 1u);
    EXPECT_EQ(e.user_diag.last_frame_at_unix_ms, 0u) << "a clock before 1970 reads 0";
    EXPECT_EQ(e.user_diag.last_frame_preview, "u");
  });
}

TEST(stream_lines, PreviewKeepsAtMost200BytesOnACharacterBoundary) {
  const std::string mark = "\u2026(truncated)";
  struct Case {
    std::string frame;
    std::string preview;
  };
  // The limit counts bytes and never cuts a character. After 199 letters the two-byte é would end
  // at 201, so it is left out; after 198 it ends at exactly 200 and stays. The three-byte euro
  // sign after 198 letters would also reach 201 and is dropped. The mark is added on top of the
  // 200 bytes, and only when something was cut.
  const Case cases[] = {
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(300, 'a'), std::string(200, 'a') + mark},
      {std::string(199, 'a') + "é" + std::string(50, 'b'), std::string(199, 'a') + mark},
      {std::string(198, 'a') + "é" + std::string(50, 'b'), std::string(198, 'a') + "é" + mark},
      {std::string(198, 'a') + "\u20ac" + "b", std::string(198, 'a') + mark},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_preview(c.frame), c.preview) << c.frame.size();
}

TEST(stream_lines, SecretsAreShownRedacted) {
  struct Case {
    std::string text, preview, redacted;
  };
  // Up to 8 characters only the count is shown; from 9 on the preview gives the first and last
  // four. That choice goes by characters, but len is in bytes, so ten é read len=20. The redacted
  // form shows no part of the text, just its character count.
  const Case cases[] = {
      {"", "<empty>", "<empty>"},
      {"abcdefgh", "<8 chars>", "<8 chars>"},
      {"abcdefghi", "abcd...fghi (len=9)", "<9 chars>"},
      {"éééééééééé", "éééé...éééé (len=20)", "<10 chars>"},
      {"ééééééééé", "éééé...éééé (len=18)", "<9 chars>"},
      {"0123456789abcdef0123456789abcdef", "0123...cdef (len=32)", "<32 chars>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secret_preview(c.text), c.preview) << c.text;
    EXPECT_EQ(redact_secret(c.text), c.redacted) << c.text;
  }
}

}  // namespace
