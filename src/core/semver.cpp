/*
 * Parses, prints and orders semantic versions. SemVer::parse cuts the text at the first '+', then
 * at the first '-' before it, and reads the three core numbers with parse_number and the dotted
 * tails with parse_identifiers; the first helper to fail supplies the Error. compare_precedence
 * orders by the core numbers, then by the pre-release lists through compare_identifier_lists, and
 * compare adds the build lists as a final tie-break.
 */
#include "core/semver.h"

#include <algorithm>
#include <charconv>

#include "core/ascii.h"

namespace ordavo {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_ascii_digit(c); });
}

bool is_identifier_char(char c) { return is_ascii_digit(c) || is_ascii_alpha(c) || c == '-'; }

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return Error("invalid " + std::string(what) + " version number");
  // A lone "0" passes, while "01" fails here.
  if (s.size() > 1 && s[0] == '0') return Error("leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports an error for values above 2^64 - 1, which becomes the "too large" text.
  if (ec != std::errc() || end != s.data() + s.size()) {
    return Error(std::string(what) + " version number is too large");
  }
  return value;
}

// An empty text or an empty part between dots is refused, so "1.0.0-" and "1.0.0-a..b" fail.
// Leading zeros are refused only under numeric_rules, so build metadata "001" is kept.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_rules, std::string_view what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return Error("empty identifier in " + std::string(what));
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return Error("invalid character in " + std::string(what));
    }
    if (numeric_rules && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return Error("leading zero in numeric " + std::string(what) + " identifier");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Comparing lengths after stripping zeros orders identifiers too long for any integer: "10" beats
// "9" by length, and "007" equals "7".
int compare_numbers(std::string_view a, std::string_view b) {
  // Both are digit strings without leading zeros (or build metadata, which may have them).
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifier(std::string_view a, std::string_view b) {
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) return compare_numbers(a, b);
  if (an != bn) return an ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  // Plain byte comparison, so upper-case letters rank below lower-case ones: "RC" comes before
  // "alpha".
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // With an equal prefix the longer list ranks higher, so "alpha" < "alpha.1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Compares instead of subtracting, since the difference of two uint64_t values cannot be held as
// an int.
int three_way(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  std::string_view build_text, pre_text;
  bool has_build = false, has_pre = false;
  // Cutting at '+' first keeps hyphens in build metadata out of the pre-release: "1.2.3-rc-1+b-5"
  // gives pre-release "rc-1" and build "b-5".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  std::size_t d1 = rest.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
      rest.find('.', d2 + 1) != std::string_view::npos) {
    return Error("unexpected version format: expected major.minor.patch in \"" + std::string(text) + "\"");
  }
  auto major = parse_number(rest.substr(0, d1), "major");
  if (!major) return major.error();
  auto minor = parse_number(rest.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return minor.error();
  auto patch = parse_number(rest.substr(d2 + 1), "patch");
  if (!patch) return patch.error();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true, "pre-release");
    if (!ids) return ids.error();
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false, "build metadata");
    if (!ids) return ids.error();
    v.build = std::move(*ids);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // An empty list adds nothing, so neither '-' nor '+' appears for an absent part.
  auto join = [&s](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    s += lead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) s += '.';
      s += ids[i];
    }
  };
  join('-', pre_release);
  join('+', build);
  return s;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A version without pre-release ranks above one with it.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  return compare_identifier_lists(a.pre_release, b.pre_release);
}

int compare(const SemVer& a, const SemVer& b) {
  if (int c = compare_precedence(a, b)) return c;
  return compare_identifier_lists(a.build, b.build);  // empty (absent) lists rank lowest
}

}  // namespace ordavo
