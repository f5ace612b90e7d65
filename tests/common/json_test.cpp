/*
 * Pins down what the strict parser refuses, how deep it lets input nest, and the exact text the
 * canonical form gives.
 */
#include "common/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

TEST(JsonStrict, RejectsWhatALenientReaderWouldTake) {
  const char* bad[] = {"", "{", "{\"a\":1} x", "{\"a\":1}{}", "[1,]", "{'a':1}", "nul", "// c\n1"};
  for (const char* text : bad) EXPECT_FALSE(zr::json::parse_strict(text).ok()) << text;
}

TEST(JsonStrict, DepthGuardCountsOnlyStructureOutsideStrings) {
  // The brackets balance, so only depth can fail this: 65 levels are refused, 64 pass.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  EXPECT_FALSE(zr::json::parse_strict(deep).ok());
  EXPECT_TRUE(zr::json::parse_strict(std::string(64, '[') + std::string(64, ']')).ok());
  EXPECT_TRUE(zr::json::parse_strict("{\"k\":\"" + std::string(200, '[') + "\"}").ok());
}

TEST(JsonCanonical, SortsKeysAtEveryLevelAndDropsWhiteSpace) {
  auto v = zr::json::parse_strict(R"({ "b": {"z": 1, "a": [ 2, {"y":0,"x":"é"} ]}, "a": null })");
  ASSERT_TRUE(v.ok());
  // Only object keys are reordered: in the array, 2 stays ahead of the object, and é is not
  // escaped.
  EXPECT_EQ(zr::json::canonical(*v), R"({"a":null,"b":{"a":[2,{"x":"é","y":0}],"z":1}})");
}

}  // namespace
