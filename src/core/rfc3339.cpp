/*
 * Parses RFC 3339 date-time text in two passes and prints it back. parse_rfc3339 runs a Reader
 * over the text through parse_fields, which checks only the shape (digit counts, separators, zone)
 * and fills a DateTime. check_ranges then tests each field against the calendar, including where a
 * leap second may fall. Each step stops at its first error and hands it back as the Result's
 * error, and DateTime::to_string writes the fields in canonical form.
 */
#include "core/rfc3339.h"

#include <cstdio>

namespace ordavo {
namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1-12, because kDays is indexed by month - 1; check_ranges tests the
  // month before calling this.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long days_from_civil(long long y, int m, int d) {
  // Counting years from March puts February 29 at the end of the year, so doy needs no leap
  // correction. 146097 is the number of days in a 400-year era (400 * 365 + 97), and the final
  // offset makes 1970-01-01 come out as 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, keeping only the day of the month; check_ranges asks it whether
// the day after a date is the 1st.
int day_of_month_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  return static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  std::size_t position() const { return pos_; }
  // Past the end it returns '\0', so digit and literal checks fail at the end of input without
  // reading beyond the view.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void skip() { ++pos_; }

  // Exactly `count` ASCII digits; anything else (also a non-ASCII digit) is refused.
  Result<int> digits(int count, const char* what) {
    // The error names the position where the digit group began: "2024-1-05" reports the month at
    // position 5, not the '-' at 6.
    const std::size_t start = pos_;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = peek();
      if (c < '0' || c > '9') {
        return Error(std::string("expected ") + std::to_string(count) + " digits for the " + what + " at position " +
                     std::to_string(start));
      }
      // At most four digits are read, so value stays below 10000.
      value = value * 10 + (c - '0');
      skip();
    }
    return value;
  }

  Result<void> literal(char expected, const char* after) {
    if (peek() != expected) {
      return Error(std::string("expected '") + expected + "' after the " + after + " at position " +
                   std::to_string(pos_));
    }
    // Only a match is consumed; on failure the position stays put.
    skip();
    return success();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Error out_of_range(const char* what, int value, const char* range) {
  char buffer[96];
  // %02d pads small values, so month 0 reads "month 00 is out of range (01-12)".
  std::snprintf(buffer, sizeof buffer, "%s %02d is out of range (%s)", what, value, range);
  return Error(buffer);
}

// Both macros return the failed Result's Error from the enclosing function, where it converts to
// that function's Result type.
#define ORDAVO_TRY_ASSIGN(target, expression) \
  do {                                        \
    auto result_ = (expression);              \
    if (!result_) return result_.error();     \
    (target) = *result_;                      \
  } while (false)

#define ORDAVO_TRY(expression)            \
  do {                                    \
    auto result_ = (expression);          \
    if (!result_) return result_.error(); \
  } while (false)

// Only the shape is checked here: month 13 or hour 25 passes and is caught by check_ranges. Every
// field comes from a digit group, so none is negative.
Result<DateTime> parse_fields(Reader& in) {
  DateTime t;
  ORDAVO_TRY_ASSIGN(t.year, in.digits(4, "year"));
  ORDAVO_TRY(in.literal('-', "year"));
  ORDAVO_TRY_ASSIGN(t.month, in.digits(2, "month"));
  ORDAVO_TRY(in.literal('-', "month"));
  ORDAVO_TRY_ASSIGN(t.day, in.digits(2, "day"));
  // Lower-case 't' is accepted too; at_end picks a clearer text for a date given without a time.
  if (in.peek() != 'T' && in.peek() != 't') {
    return Error(in.at_end() ? "a time is required after the date (\"T\" then hh:mm:ss)"
                             : "expected 'T' between date and time at position " + std::to_string(in.position()));
  }
  in.skip();
  ORDAVO_TRY_ASSIGN(t.hour, in.digits(2, "hour"));
  ORDAVO_TRY(in.literal(':', "hour"));
  ORDAVO_TRY_ASSIGN(t.minute, in.digits(2, "minute"));
  ORDAVO_TRY(in.literal(':', "minute"));
  ORDAVO_TRY_ASSIGN(t.second, in.digits(2, "second"));

  if (in.peek() == '.') {
    in.skip();
    if (in.peek() < '0' || in.peek() > '9') {
      return Error("expected digits of the second's fraction at position " + std::to_string(in.position()));
    }
    int seen = 0;
    // Digits past the ninth are still consumed, so they neither fail the parse nor change the
    // value.
    while (in.peek() >= '0' && in.peek() <= '9') {
      if (seen < 9) t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(in.peek() - '0');
      ++seen;
      in.skip();
    }
    // Scales the digits read up to nanoseconds: ".52" is 52 after the loop above and 520000000
    // after seven multiplications by ten.
    for (; seen < 9; ++seen) t.nanosecond *= 10;
  }

  const char zone = in.peek();
  if (zone == 'Z' || zone == 'z') {
    in.skip();
  } else if (zone == '+' || zone == '-') {
    in.skip();
    int hours = 0;
    int minutes = 0;
    ORDAVO_TRY_ASSIGN(hours, in.digits(2, "offset hour"));
    ORDAVO_TRY(in.literal(':', "offset hour"));
    ORDAVO_TRY_ASSIGN(minutes, in.digits(2, "offset minute"));
    if (hours > 23) return out_of_range("offset hour", hours, "00-23");
    if (minutes > 59) return out_of_range("offset minute", minutes, "00-59");
    // For example "-05:30" gives -330.
    t.offset_minutes = (zone == '-' ? -1 : 1) * (hours * 60 + minutes);
    // Only "-00:00" sets the flag; "+00:00" is plain UTC and prints back as "Z".
    t.offset_unknown = zone == '-' && t.offset_minutes == 0;
  } else {
    return Error(in.at_end() ? "a time zone is required (\"Z\" or an offset such as +08:00)"
                             : "expected 'Z' or an offset at position " + std::to_string(in.position()));
  }
  // Anything after the zone, even a space, fails the whole parse.
  if (!in.at_end()) {
    return Error("unexpected text after the time zone at position " + std::to_string(in.position()));
  }
  return t;
}

Result<void> check_ranges(const DateTime& t) {
  // The year needs no check: four digits always give 0000-9999.
  if (t.month < 1 || t.month > 12) return out_of_range("month", t.month, "01-12");
  const int last_day = days_in_month(t.year, t.month);
  if (t.day < 1 || t.day > last_day) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "day %02d is out of range for %04d-%02d (01-%02d)", t.day, t.year, t.month,
                  last_day);
    return Error(buffer);
  }
  if (t.hour > 23) return out_of_range("hour", t.hour, "00-23");
  if (t.minute > 59) return out_of_range("minute", t.minute, "00-59");
  if (t.second > 60) return out_of_range("second", t.second, "00-60");
  if (t.second == 60) {
    // A leap second is inserted at the end of a UTC month, so the UTC time must read 23:59:60 on
    // the last day of a month, whatever the local offset.
    const long long utc_minutes =
        days_from_civil(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute - t.offset_minutes;
    // Floor division, since C++ division truncates toward zero: utc_minutes -1 gives utc_day -1
    // and minute 1439, the last minute of 1969-12-31.
    const long long utc_day = utc_minutes >= 0 ? utc_minutes / 1440 : (utc_minutes - 1439) / 1440;
    const long long minute_of_day = utc_minutes - utc_day * 1440;
    // 2017-01-01T00:59:60+01:00 is UTC minute 1439 of 2016-12-31 and the next day is the 1st, so
    // it passes; 2016-12-30T23:59:60Z fails because the next day is the 31st.
    if (minute_of_day != 23 * 60 + 59 || day_of_month_from_days(utc_day + 1) != 1) {
      return Error("second 60 is a leap second, allowed only at 23:59:60 UTC on a month's last day");
    }
  }
  return success();
}

#undef ORDAVO_TRY
#undef ORDAVO_TRY_ASSIGN

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader in(text);
  auto parsed = parse_fields(in);
  if (!parsed) return parsed.error();
  // Ranges are checked only once the whole text has parsed, so "2024-13-01x" reports the missing
  // 'T', not month 13.
  if (auto ranges = check_ranges(*parsed); !ranges) return ranges.error();
  return parsed;
}

std::string DateTime::to_string() const {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  std::string out(buffer, static_cast<std::size_t>(n));
  if (nanosecond != 0) {
    std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(nanosecond));
    // The fraction holds at least one non-zero digit, so trimming zeros stops before the dot:
    // 520000000 prints as ".52".
    std::string fraction(buffer);
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  // A zero offset with offset_unknown set prints as "-00:00", so parsing the output gives back an
  // equal value.
  if (offset_minutes == 0 && !offset_unknown) {
    out += 'Z';
  } else {
    const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset_minutes < 0 || offset_unknown ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    out += buffer;
  }
  return out;
}

}  // namespace ordavo
