/*
 * Tests SemVer parsing, printing and ordering against shared JSON sets of valid versions, ordered
 * pairs and equal pairs. It then pins how build metadata breaks ties under the comparison
 * operators, and which strings the grammar rejects.
 */
#include "core/semver.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ordavo {
namespace {

nlohmann::json load_shared(const std::string& name) {
  std::ifstream in(std::string(ORDAVO_TEST_DATA_DIR) + "/semver/" + name);
  return nlohmann::json::parse(in);
}

// Reports a failed parse as a non-fatal failure and returns a default SemVer, so the loop goes on
// with the other cases.
SemVer must_parse(const std::string& text) {
  auto v = SemVer::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v ? "" : v.error().display());
  return v ? *v : SemVer{};
}

TEST(SemVer, ParsesEveryValidVersionOfTheSharedSet) {
  for (const auto& c : load_shared("valid-versions.json")) {
    SemVer v = must_parse(c["version"]);
    EXPECT_EQ(v.major, c["major"].get<std::uint64_t>());
    EXPECT_EQ(v.minor, c["minor"].get<std::uint64_t>());
    EXPECT_EQ(v.patch, c["patch"].get<std::uint64_t>());
    std::vector<std::string> pre;
    for (const auto& id : c["prerelease"])
      pre.push_back(id.is_number() ? std::to_string(id.get<int>()) : id.get<std::string>());
    EXPECT_EQ(v.pre_release, pre) << c["version"];
    EXPECT_EQ(v.build, c["build"].get<std::vector<std::string>>());
    EXPECT_EQ(v.to_string(), c["version"].get<std::string>());
  }
}

TEST(SemVer, OrdersTheSharedComparisons) {
  for (const auto& pair : load_shared("comparisons.json")) {
    SemVer greater = must_parse(pair[0]), lesser = must_parse(pair[1]);
    // Each pair lists the greater version first; both argument orders are checked, so the
    // comparison must be antisymmetric.
    EXPECT_GT(compare_precedence(greater, lesser), 0) << pair.dump();
    EXPECT_LT(compare_precedence(lesser, greater), 0) << pair.dump();
    EXPECT_TRUE(greater > lesser) << pair.dump();
  }
}

TEST(SemVer, BuildMetadataIsNoPartOfPrecedenceButBreaksTies) {
  for (const auto& pair : load_shared("equality.json")) {
    EXPECT_EQ(compare_precedence(must_parse(pair[0]), must_parse(pair[1])), 0) << pair.dump();
  }
  struct {
    const char* lower;
    const char* higher;
  } cases[] = {
      {"1.0.0", "1.0.0+0"},           // absent build metadata ranks lowest
      {"1.0.0+2", "1.0.0+10"},        // numeric identifiers numerically
      {"1.0.0+99", "1.0.0+a"},        // numeric below alphanumeric
      {"1.0.0+a", "1.0.0+a.b"},       // fewer identifiers below more
      {"1.0.0-beta.2", "1.0.0"},      // a pre-release below its release
      {"1.0.0-beta.2+zzz", "1.0.0"},  // precedence before build metadata
  };
  for (const auto& c : cases) {
    // The operators go beyond compare_precedence: equal precedence falls back to build metadata,
    // so 1.0.0 sorts below 1.0.0+0, although their precedence is equal.
    EXPECT_TRUE(must_parse(c.lower) < must_parse(c.higher)) << c.lower << " < " << c.higher;
  }
  EXPECT_TRUE(must_parse("1.0.0+build.7") == must_parse("1.0.0+build.7"));
}

TEST(SemVer, RejectsWhatTheGrammarDoesNot) {
  const char* invalid[] = {"",         "1",          "1.2",       "1.2.3.4", "v1.2.3", " 1.2.3",
                           "1.2.3 ",   "01.2.3",     "1.02.3",    "1.2.03",  "1.2.3-", "1.2.3+",
                           "1.2.3-01", "1.2.3-a..b", "1.2.3+a_b", "a.b.c",   "1.2.-3", "99999999999999999999.0.0"};
  // The last entry has 20 digits and exceeds the 64-bit limit of 18446744073709551615, so it must
  // be rejected rather than wrap.
  for (const char* text : invalid) EXPECT_FALSE(SemVer::parse(text).ok()) << '"' << text << '"';
  EXPECT_TRUE(SemVer::parse("1.2.3+001").ok());  // leading zeros are fine in build metadata
}

}  // namespace
}  // namespace ordavo
