#pragma once
// Percent-encoding as URLs use it: the standard's encode sets, encoding of UTF-8 bytes and
// decoding. Internal to the URL parser.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ascii.h"
#include "core/percent_decode.h"
#include "core/utf8.h"

namespace ordavo::url_detail {

// From the smallest set up; special_query and path each extend query.
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes` (UTF-8) with every byte of `set` written as %XX (upper-case hex).
void percent_encode(std::string& out, std::string_view bytes, EncodeSet set);

using ordavo::percent_decode;
inline std::string to_scalar_values(std::string_view input) { return to_valid_utf8(input); }
using ordavo::is_ascii;

}  // namespace ordavo::url_detail
