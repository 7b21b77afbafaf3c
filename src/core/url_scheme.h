#pragma once
// The special schemes and their default ports. Internal to the URL parser.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ordavo::url_detail {

bool is_special_scheme(std::string_view scheme);
// The scheme's default port; nothing for file: and for non-special schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace ordavo::url_detail
