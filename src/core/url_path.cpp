/*
 * Predicates that the parser's path and file states use to recognise Windows drive letters and dot
 * segments. Each is a pure check on a string view; any ASCII letter counts as a drive, and the
 * encoded dot forms compare case-insensitively, so "%2E" counts.
 */
#include "core/url_path.h"

#include <cstddef>

#include "core/ascii.h"

namespace ordavo::url_detail {
namespace {}  // namespace

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  // "C:/x" and "C:" qualify, "C:x" does not.
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

}  // namespace ordavo::url_detail
