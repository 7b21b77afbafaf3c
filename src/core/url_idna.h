#pragma once
// Domain to ASCII: UTS #46 processing with the options the URL Standard fixes
// (non-transitional, no STD3 rules, no hyphen checks, bidi and joiner checks, no DNS length
// limits). Internal to the host parser.

#include <optional>
#include <string>
#include <string_view>

namespace ordavo::url_detail {

// The ASCII form of a UTF-8 domain, or nothing when UTS #46 rejects it. Forbidden domain code
// points are the caller's check.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ordavo::url_detail
