#pragma once
// Semantic versions (SemVer 2.0.0): strict parsing, printing and ordering.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ordavo {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty when absent
  std::vector<std::string> build;        // build metadata identifiers, empty when absent

  // Strict SemVer 2.0.0 grammar: no leading "v", no surrounding blanks, no leading zeros in
  // numeric parts or numeric pre-release identifiers.
  static Result<SemVer> parse(std::string_view text);

  // major.minor.patch, then "-" and the pre-release, then "+" and the build metadata.
  std::string to_string() const;
};

// SemVer 2.0.0 precedence: build metadata plays no part.
int compare_precedence(const SemVer& a, const SemVer& b);

// Precedence, then build metadata as a final tie-break identifier by identifier: numeric below
// alphanumeric, fewer identifiers below more, absent build metadata lowest. This is the order the
// updater uses to tell whether a version is newer.
int compare(const SemVer& a, const SemVer& b);

inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }
inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace ordavo
