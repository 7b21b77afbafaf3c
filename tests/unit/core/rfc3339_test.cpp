/*
 * Tests the RFC 3339 date-time parser against a shared JSON case set, field by field on sample
 * values, against the calendar and leap-second rules, and on the exact reason text of rejected
 * input. Each parse returns a result whose error carries that reason in its text field.
 */
#include "core/rfc3339.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ordavo {
namespace {

TEST(Rfc3339, PublicDateTimeCases) {
  std::ifstream file(ORDAVO_TEST_DATA_DIR "/rfc3339/date-time.json");
  ASSERT_TRUE(file) << "missing shared test data";
  const auto groups = nlohmann::json::parse(file);
  int checked = 0;
  // The file is an array of groups, each with a tests array whose entries hold data, valid and
  // description.
  for (const auto& group : groups) {
    for (const auto& test : group.at("tests")) {
      // Non-string values are a schema matter, not a date-time one.
      if (!test.at("data").is_string()) continue;
      const std::string data = test.at("data");
      const auto parsed = parse_rfc3339(data);
      EXPECT_EQ(parsed.ok(), test.at("valid").get<bool>()) << test.at("description").get<std::string>() << ": " << data;
      ++checked;
    }
  }
  // Keeps an empty or truncated data file from passing with nothing checked.
  EXPECT_GE(checked, 24);
}

TEST(Rfc3339, ReadsEveryField) {
  // Combines a lower-case t, a two-digit fraction and a negative offset: .87 becomes 870000000
  // nanoseconds, -00:20 becomes -20 minutes, and to_string restores the upper-case T.
  const auto t = parse_rfc3339("1937-01-01t12:00:27.87-00:20");
  ASSERT_TRUE(t.ok()) << t.error().text;
  EXPECT_EQ(t->year, 1937);
  EXPECT_EQ(t->month, 1);
  EXPECT_EQ(t->day, 1);
  EXPECT_EQ(t->hour, 12);
  EXPECT_EQ(t->minute, 0);
  EXPECT_EQ(t->second, 27);
  EXPECT_EQ(t->nanosecond, 870000000u);
  EXPECT_EQ(t->offset_minutes, -20);
  EXPECT_EQ(t->to_string(), "1937-01-01T12:00:27.87-00:20");

  const auto unknown = parse_rfc3339("2024-05-01T10:00:00-00:00");
  ASSERT_TRUE(unknown.ok());
  // -00:00 is kept apart from +00:00: it sets offset_unknown and prints as -00:00, while +00:00
  // prints as Z.
  EXPECT_TRUE(unknown->offset_unknown);
  EXPECT_EQ(unknown->to_string(), "2024-05-01T10:00:00-00:00");
  EXPECT_EQ(parse_rfc3339("2024-05-01T10:00:00+00:00")->to_string(), "2024-05-01T10:00:00Z");
  // Digits past nanoseconds are accepted and dropped.
  EXPECT_EQ(parse_rfc3339("1985-04-12T00:59:59.999999999999999Z")->nanosecond, 999999999u);
}

TEST(Rfc3339, CalendarAndLeapSecondRules) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2024-02-29T00:00:00Z", true},  // leap year
      {"2023-02-29T00:00:00Z", false},
      {"2000-02-29T00:00:00Z", true},   // divisible by 400
      {"1900-02-29T00:00:00Z", false},  // divisible by 100 only
      {"2024-04-31T00:00:00Z", false},
      {"2024-04-30T23:59:59Z", true},
      {"2024-00-10T00:00:00Z", false},
      {"2024-01-00T00:00:00Z", false},
      {"0000-01-01T00:00:00Z", true},
      {"9999-12-31T23:59:59.5+23:59", true},
      {"2016-12-31T23:59:60Z", true},
      {"2015-06-30T23:59:60Z", true},        // any month's end
      {"2017-01-01T08:59:60+09:00", true},   // 23:59:60 UTC the day before
      {"2016-12-30T23:59:60Z", false},       // not the last day
      {"2016-12-31T23:59:60+01:00", false},  // 22:59:60 UTC
      {"2024-05-01T10:00:00", false},        // no zone
      {"2024-05-01", false},                 // date only
      {"2024-05-01 10:00:00Z", false},       // blank instead of T
      {"2024-05-01T10:00Z", false},          // no seconds
      {"2024-05-01T10:00:00.Z", false},      // empty fraction
      {"2024-05-01T10:00:00+0800", false},   // offset without colon
      {"2024-05-01T10:00:00+08", false},
      {"2024-05-01T10:00:00Z ", false},
      {" 2024-05-01T10:00:00Z", false},
      {"", false},
  };
  // A leap second passes only when its UTC time is 23:59:60 on a month's last day. 08:59:60 at
  // +09:00 is 23:59:60 UTC on 31 December, while 23:59:60 at +01:00 is only 22:59:60 UTC.
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    EXPECT_EQ(parsed.ok(), c.valid) << c.text << (parsed.ok() ? "" : ": " + parsed.error().text);
  }
}

TEST(Rfc3339, ReasonNamesTheProblem) {
  struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"2024-05-01", "a time is required after the date (\"T\" then hh:mm:ss)"},
      {"2024-13-01T00:00:00Z", "month 13 is out of range (01-12)"},
      {"1990-02-31T15:59:59Z", "day 31 is out of range for 1990-02 (01-28)"},
      {"1990-12-31T24:00:00Z", "hour 24 is out of range (00-23)"},
      {"1990-12-31T10:00:00+10:60", "offset minute 60 is out of range (00-59)"},
      {"1998-12-31T23:58:60Z", "second 60 is a leap second, allowed only at 23:59:60 UTC on a month's last day"},
      {"1963-6-19T08:30:06Z", "expected 2 digits for the month at position 5"},
      {"2024-05-01T10:00:00", "a time zone is required (\"Z\" or an offset such as +08:00)"},
      {"2024-05-01T10:00:00+01:00Z", "unexpected text after the time zone at position 25"},
  };
  // Positions are zero-based character offsets: in 1963-6-19 the month starts at 5, and the stray
  // Z sits at 25, right after the 25-character date-time.
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().text, c.reason) << c.text;
  }
}

}  // namespace
}  // namespace ordavo
