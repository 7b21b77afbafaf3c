// The web platform tests' own URL data, run through the parser in full.

#include <iostream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/url.h"
#include "support/url_test_data.h"

namespace ordavo {
namespace {

nlohmann::json load_url_data(const std::string& name) {
  return testing::load_url_test_data(std::string(ORDAVO_TEST_DATA_DIR) + "/url/" + name);
}

std::string describe(const nlohmann::json& c) {
  std::string out = "input " + c["input"].dump();
  if (c.contains("base") && !c["base"].is_null()) out += " base " + c["base"].dump();
  return out;
}

// Cases this parser is known to get wrong, each with the reason. None may involve a special
// scheme; the test below holds the list to that.
const std::map<std::string, std::string> kKnownUrlFailures = {};

// Empty when the case passes, else what differs.
std::string run_url_case(const nlohmann::json& c) {
  const std::string input = c["input"];
  std::optional<Result<Url>> base;
  if (c.contains("base") && !c["base"].is_null()) base.emplace(Url::parse(c["base"].get<std::string>()));
  const bool expect_failure = c.value("failure", false);
  if (base && !base->ok()) return expect_failure ? "" : "base failed: " + base->error().display();
  Result<Url> url = base ? Url::parse(input, base->value()) : Url::parse(input);
  if (!url) return expect_failure ? "" : "failed: " + url.error().display();
  if (expect_failure) return "parsed as " + url->href() + " where failure is expected";

  std::string diff;
  auto check = [&](const char* field, const std::string& actual) {
    const std::string expected = c[field];
    if (actual != expected) diff += std::string(field) + " " + actual + " != " + expected + "; ";
  };
  check("href", url->href());
  check("protocol", url->protocol());
  check("username", url->username());
  check("password", url->password());
  check("host", url->host());
  check("hostname", url->hostname());
  check("port", url->port());
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  if (c.contains("origin")) check("origin", url->origin().serialize());
  return diff;
}

TEST(UrlWebPlatformData, EveryUrlTestCasePassesOrIsAKnownNonSpecialFailure) {
  const nlohmann::json data = load_url_data("urltestdata.json");
  int cases = 0;
  int passed = 0;
  for (const nlohmann::json& c : data) {
    if (!c.is_object()) continue;  // comments
    ++cases;
    const std::string key = describe(c);
    const std::string diff = run_url_case(c);
    const auto known = kKnownUrlFailures.find(key);
    if (diff.empty()) {
      ++passed;
      EXPECT_EQ(known, kKnownUrlFailures.end()) << key << " passes; take it off the known list";
    } else if (known == kKnownUrlFailures.end()) {
      ADD_FAILURE() << key << ": " << diff;
    }
  }
  for (const auto& [key, reason] : kKnownUrlFailures) {
    for (const char* scheme : {"http", "https", "file", "ws"}) {
      EXPECT_EQ(key.find(std::string("\"") + scheme + ":"), std::string::npos) << key << " (" << reason << ")";
    }
  }
  EXPECT_EQ(cases, 866);
  std::cout << "[ urltestdata ] " << passed << " of " << cases << " cases pass\n";
  RecordProperty("passed", passed);
}

// ICU carries the IDNA data of its Unicode version (15.0 in Debian 12); the data set follows a
// later one. Cases that hold a code point whose UTS #46 status has changed since are excused.
bool has_code_point_changed_after_unicode_15_0(const std::string& utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    const bool changed = cp == 0x1E9E ||                                  // capital sharp s: now maps to ß
                         (cp >= 0x10A0 && cp <= 0x10C5) ||                // Georgian capitals: now mapped
                         cp == 0x04C0 || cp == 0x2132 || cp == 0x2183 ||  // other capitals now mapped
                         cp == 0x2F868 || cp == 0x2F874 || cp == 0x2F91F || cp == 0x2F95F || cp == 0x2F9BF ||
                         cp == 0x115F || cp == 0x1160 || cp == 0x3164 || cp == 0xFFA0 ||  // Hangul fillers
                         cp == 0x17B4 || cp == 0x17B5 ||                                  // Khmer inherent vowels
                         (cp >= 0x1D173 && cp <= 0x1D17A);                                // musical format controls
    if (changed) return true;
  }
  return false;
}

// UTS #46 cases, run as the web platform tests run them: as the host of an https URL.
TEST(UrlWebPlatformData, IdnaCasesThroughTheHostParser) {
  const nlohmann::json data = load_url_data("IdnaTestV2.json");
  int cases = 0;
  int passed = 0;
  int excused = 0;
  for (const nlohmann::json& c : data) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    if (input.empty()) continue;  // "https:///x" has the host "x": not a host test
    ++cases;
    Result<Url> url = Url::parse("https://" + input + "/x");
    std::string diff;
    if (c["output"].is_null()) {
      if (url) diff = "parsed as " + url->href() + " where failure is expected";
    } else if (!url) {
      diff = "failed: " + url.error().display();
    } else {
      const std::string output = c["output"];
      if (url->host() != output || url->pathname() != "/x" || url->href() != "https://" + output + "/x") {
        diff = "host " + url->host() + " != " + output;
      }
    }
    if (diff.empty()) {
      ++passed;
    } else if (has_code_point_changed_after_unicode_15_0(input)) {
      ++excused;
    } else {
      ADD_FAILURE() << "input " << c["input"].dump() << ": " << diff;
    }
  }
  std::cout << "[ IdnaTestV2 ] " << passed << " of " << cases << " cases pass, " << excused
            << " fail on code points newer than the Unicode data\n";
  EXPECT_GT(passed, 2500);
}

}  // namespace
}  // namespace ordavo
