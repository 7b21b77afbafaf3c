#pragma once
// The rules for path segments: dot segments and the Windows drive letters that file: URLs keep
// at the root of their path. Internal to the URL parser.

#include <string_view>

namespace ordavo::url_detail {

// "C:" or "C|".
bool is_windows_drive_letter(std::string_view s);
// "C:" only.
bool is_normalized_windows_drive_letter(std::string_view s);
// A drive letter followed by the end or by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s);
// "." or "%2e", in any case.
bool is_single_dot_segment(std::string_view s);
// "..", ".%2e", "%2e." or "%2e%2e", in any case.
bool is_double_dot_segment(std::string_view s);

}  // namespace ordavo::url_detail
