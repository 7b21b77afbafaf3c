#pragma once
// RFC 3339 date-time values ("1985-04-12T23:20:50.52Z"): strict parsing with a readable reason on
// failure, and printing. Only the date-time production of section 5.6 is accepted: a date alone,
// a time alone or any other ISO 8601 form is refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ordavo {

struct DateTime {
  int year = 0;                  // 0000-9999
  int month = 0;                 // 1-12
  int day = 0;                   // 1-28/29/30/31, as the month and year allow
  int hour = 0;                  // 0-23
  int minute = 0;                // 0-59
  int second = 0;                // 0-60; 60 only as a leap second, 23:59:60 UTC on a month's last day
  std::uint32_t nanosecond = 0;  // fraction of the second; digits past the ninth are dropped
  int offset_minutes = 0;        // local time minus UTC; "Z" and "-00:00" are both 0
  bool offset_unknown = false;   // "-00:00": UTC time, local offset not known (RFC 3339 4.3)

  // The date-time in RFC 3339 notation, "T" and "Z" upper case, the fraction only when non-zero
  // (and without trailing zeros), the offset as written ("Z" for UTC).
  std::string to_string() const;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The error text is the reason only, for example "month 13 is out of range (01-12)".
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace ordavo
