/*
 * Checks how the JSON payload of a command is matched against its list of argument specs and how
 * the decoded values are read afterwards. decode_args() either accepts the payload or returns one
 * message that names the argument, the command and the mismatch, and the tests compare these
 * messages in full because their wording is part of the contract. A table covers the argument
 * types one by one; the tests after it cover the order of checks, arguments with their own error
 * text, and the typed accessors of Args.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace zr::cmd {
namespace {

// The decoder's messages show numbers as the payload spells them, so 2.0 must not turn into 2 on
// the way.
json::Value parse(std::string_view text) { return json::parse_strict(text).value(); }

// Decodes a payload against a single argument v and turns the result into text, so that success
// and every message can be compared in the same way.
std::string decode_one(ArgType type, std::string_view payload) {
  const ArgSpec wanted[] = {{"v", type}};
  auto st = decode_args("cmd_x", parse(payload), wanted);
  return st ? "ok" : st.error();
}

struct TypeCase {
  ArgType type;
  std::string payload;
  std::string detail;  // "ok", or what follows "invalid args `v` for command `cmd_x`: "
};

TEST(DecodeArgs, EachTypeAcceptsItsFormAndNamesTheMismatch) {
  const std::string missing = "command cmd_x missing required key v";
  // A missing key and a null are different things here. Plain types refuse both, each with its own
  // message, the optional ones accept both, and Value accepts null but still needs the key.
  // Integer goes up to 18446744073709551615 and U32 up to 4294967295; both refuse fractions and
  // negative numbers. In lists and records the message also gives the index or key of the first
  // bad entry.
  const std::vector<TypeCase> cases = {
      {ArgType::Text, R"({"v":"abc"})", "ok"},
      {ArgType::Text, R"({"v":""})", "ok"},
      {ArgType::Text, R"({})", missing},
      {ArgType::Text, R"({"v":null})", "expected a string, found null"},
      {ArgType::Text, R"({"v":5})", "expected a string, found the number 5"},
      {ArgType::OptionalText, R"({})", "ok"},
      {ArgType::OptionalText, R"({"v":null})", "ok"},
      {ArgType::OptionalText, R"({"v":true})", "expected a string, found a boolean"},
      {ArgType::Number, R"({"v":1.5})", "ok"},
      {ArgType::Number, R"({"v":-3})", "ok"},
      {ArgType::Number, R"({"v":"1"})", "expected a number, found a string"},
      {ArgType::Number, R"({"v":null})", "expected a number, found null"},
      {ArgType::Integer, R"({"v":0})", "ok"},
      {ArgType::Integer, R"({"v":18446744073709551615})", "ok"},
      {ArgType::Integer, R"({"v":-1})", "expected a non-negative integer, found the number -1"},
      {ArgType::Integer, R"({"v":1.5})", "expected a non-negative integer, found the number 1.5"},
      {ArgType::Integer, R"({"v":2.0})", "expected a non-negative integer, found the number 2.0"},
      {ArgType::U32, R"({"v":4294967295})", "ok"},
      {ArgType::U32, R"({"v":4294967296})", "expected an integer from 0 to 4294967295, found the number 4294967296"},
      {ArgType::U32, R"({"v":1.5})", "expected an integer from 0 to 4294967295, found the number 1.5"},
      {ArgType::U32, R"({"v":-1})", "expected an integer from 0 to 4294967295, found the number -1"},
      {ArgType::U32, R"({})", missing},
      {ArgType::Boolean, R"({"v":false})", "ok"},
      {ArgType::Boolean, R"({"v":null})", "expected a boolean, found null"},
      {ArgType::Boolean, R"({"v":0})", "expected a boolean, found the number 0"},
      {ArgType::OptionalBoolean, R"({"v":null})", "ok"},
      {ArgType::OptionalBoolean, R"({"v":"true"})", "expected a boolean, found a string"},
      {ArgType::TextList, R"({"v":[]})", "ok"},
      {ArgType::TextList, R"({"v":["a","b"]})", "ok"},
      {ArgType::TextList, R"({"v":["a",1]})", "expected a string, found the number 1 at index 1"},
      {ArgType::TextList, R"({"v":"a"})", "expected a list of strings, found a string"},
      {ArgType::ByteList, R"({"v":[0,255]})", "ok"},
      {ArgType::ByteList, R"({"v":[0,256]})", "expected an integer from 0 to 255, found the number 256 at index 1"},
      {ArgType::ByteList, R"({"v":[-1]})", "expected an integer from 0 to 255, found the number -1 at index 0"},
      {ArgType::ByteList, R"({"v":[1.5]})", "expected an integer from 0 to 255, found the number 1.5 at index 0"},
      {ArgType::ByteList, R"({"v":null})", "expected a list of bytes, found null"},
      {ArgType::Value, R"({"v":null})", "ok"},
      {ArgType::Value, R"({"v":[1,{"a":2}]})", "ok"},
      {ArgType::Value, R"({})", missing},
      {ArgType::Record, R"({"v":{}})", "ok"},
      {ArgType::Record, R"({"v":null})", "expected an object, found null"},
      {ArgType::Record, R"({"v":[]})", "expected an object, found a list"},
      {ArgType::List, R"({"v":[1,"a",null]})", "ok"},
      {ArgType::List, R"({"v":null})", "expected a list, found null"},
      {ArgType::List, R"({"v":{}})", "expected a list, found an object"},
      {ArgType::List, R"({"v":2.5})", "expected a list, found the number 2.5"},
      {ArgType::List, R"({})", missing},
      {ArgType::OptionalTextRecord, R"({})", "ok"},
      {ArgType::OptionalTextRecord, R"({"v":null})", "ok"},
      {ArgType::OptionalTextRecord, R"({"v":{"a":"1"}})", "ok"},
      {ArgType::OptionalTextRecord, R"({"v":{"a":"1","b":2}})", "expected a string, found the number 2 at key b"},
      {ArgType::OptionalTextRecord, R"({"v":"a"})", "expected an object of strings, found a string"},
      {ArgType::OptionalValue, R"({})", "ok"},
      {ArgType::OptionalValue, R"({"v":null})", "ok"},
      {ArgType::OptionalValue, R"({"v":[1,"a"]})", "ok"},
  };
  for (const auto& c : cases) {
    // Only the detail differs between rows, so the common start is added here. For the list
    // ["a",1] the full text becomes: invalid args `v` for command `cmd_x`: expected a string,
    // found the number 1 at index 1.
    const std::string want = c.detail == "ok" ? "ok" : "invalid args `v` for command `cmd_x`: " + c.detail;
    EXPECT_EQ(decode_one(c.type, c.payload), want) << c.payload;
  }
}

TEST(DecodeArgs, MismatchDetailNeverQuotesText) {
  // A key sent as text where an object is expected is the dangerous case: the message may say that
  // it found a string, but must not repeat it, since error texts can end up in places where a
  // secret does not belong. Numbers, in contrast, are quoted.
  const ArgSpec wanted[] = {{"privateKey", ArgType::Record}};
  auto st = decode_args("signer_load", parse(R"({"privateKey":"0xsecretsecret"})"), wanted);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().find("secret"), std::string::npos) << st.error();
}

TEST(DecodeArgs, KeysAreReadInOrderAndOthersIgnored) {
  const ArgSpec specs[] = {{"label", ArgType::Text}, {"x", ArgType::Number}, {"y", ArgType::Number}};
  // The payload has a wrong y, but label stands first in the specs and is missing, so label is
  // reported. Once label is there, the missing x comes next, still ahead of y: the order of the
  // specs decides, and the first problem ends the check.
  EXPECT_EQ(decode_args("window_slot_opener_move", parse(R"({"y":"no"})"), specs).error(),
            "invalid args `label` for command `window_slot_opener_move`: "
            "command window_slot_opener_move missing required key label");
  EXPECT_EQ(decode_args("window_slot_opener_move", parse(R"({"label":"a","y":"no"})"), specs).error(),
            "invalid args `x` for command `window_slot_opener_move`: "
            "command window_slot_opener_move missing required key x");
  // The additional headers key is in no spec and does not disturb the result.
  EXPECT_TRUE(decode_args("window_slot_opener_move", parse(R"({"label":"a","x":1,"y":2,"headers":{}})"), specs));
  // Not an object at all: every required key is missing, none is misread.
  EXPECT_FALSE(decode_args("window_slot_opener_move", parse("[1,2,3]"), specs));
}

// An argument with its own detail answers with it for every way it can be
// refused, and only it: the other arguments keep the decoder's.
TEST(DecodeArgs, AnOwnDetailReplacesEveryRefusalOfItsArgument) {
  // Reads the value as a string without looking at its type, so it may run only after the type
  // check has passed. The payloads with null and 3 below would otherwise fail inside this
  // function.
  static constexpr auto non_empty = [](const json::Value& v) -> std::optional<std::string> {
    if (v.get_ref<const std::string&>().empty()) return "empty";
    return std::nullopt;
  };
  const ArgSpec specs[] = {{.key = "event", .type = ArgType::Text, .check = non_empty, .error = "a non-empty text"},
                           {.key = "id", .type = ArgType::Integer}};
  const std::string own = "invalid args `event` for command `listen`: a non-empty text";
  // These are the ways to be refused, in order: key missing, null, wrong type, refused by the
  // check itself, and a payload that is no object. Each must give the same text.
  for (const char* payload : {R"({"id":1})", R"({"event":null,"id":1})", R"({"event":3})", R"({"event":""})", "[]"})
    EXPECT_EQ(decode_args("listen", parse(payload), specs).error(), own) << payload;
  // The event is valid this time, so the check moves on to id, which has no text of its own and
  // gets the decoder's message.
  EXPECT_EQ(decode_args("listen", parse(R"({"event":"e","id":-1})"), specs).error(),
            "invalid args `id` for command `listen`: expected a non-negative integer, found the number -1");
  EXPECT_TRUE(decode_args("listen", parse(R"({"event":"e","id":1})"), specs));
}

TEST(Args, AccessorsReadDecodedValuesAndNullMeansAbsent) {
  const ArgSpec specs[] = {{"scope", ArgType::OptionalText},   {"name", ArgType::Text},
                           {"flag", ArgType::OptionalBoolean}, {"slot", ArgType::U32},
                           {"big", ArgType::Integer},          {"x", ArgType::Number},
                           {"ids", ArgType::TextList},         {"bytes", ArgType::ByteList},
                           {"payload", ArgType::Value},        {"on", ArgType::Boolean}};
  // The key scope is null and flag is missing altogether; both have to read as absent. The slot is
  // the largest U32, and extra is there only to be refused by the accessors further down.
  const auto payload = parse(R"({"scope":null,"name":"n","slot":4294967295,"big":5,"x":-2.5,
      "ids":["a","b"],"bytes":[0,7,255],"payload":null,"on":true,"extra":1})");
  // Decoding comes first because the accessors are meant for a payload that has already been
  // matched against the same specs.
  ASSERT_TRUE(decode_args("c", payload, specs));
  const Args args(payload, specs);
  EXPECT_EQ(args.optional_text("scope"), std::nullopt);
  EXPECT_EQ(args.text("name"), "n");
  EXPECT_EQ(args.optional_boolean("flag"), std::nullopt);
  EXPECT_EQ(args.u32("slot"), 4294967295u);
  EXPECT_EQ(args.integer("big"), 5u);
  EXPECT_EQ(args.number("x"), -2.5);
  EXPECT_EQ(args.texts("ids"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args.bytes("bytes"), (std::vector<std::uint8_t>{0, 7, 255}));
  // For a Value argument null is a real value, so it is returned as such and not treated as
  // absent.
  EXPECT_TRUE(args.value("payload").is_null());
  EXPECT_TRUE(args.boolean("on"));

  // A key the row does not name, or read as another type, is a coding slip.
  EXPECT_THROW(args.text("extra"), std::logic_error);
  // The accessor has to fit the declared type exactly: scope and flag are optional, so the plain
  // accessors throw for them whatever the payload holds.
  EXPECT_THROW(args.text("scope"), std::logic_error);
  EXPECT_THROW(args.boolean("flag"), std::logic_error);
}

}  // namespace
}  // namespace zr::cmd
