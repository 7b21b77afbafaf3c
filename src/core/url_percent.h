#pragma once
// Percent-encoding as URLs use it: the standard's encode sets, encoding of UTF-8 bytes and
// decoding. Internal to the URL parser.

#include <cstdint>
#include <string>
#include <string_view>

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

// %XX with two hex digits becomes its byte; anything else is kept as it is.
std::string percent_decode(std::string_view input);

// The input with every ill-formed UTF-8 sequence replaced by U+FFFD, as browsers read bytes
// into a string of scalar values. Well-formed input comes back unchanged.
std::string to_scalar_values(std::string_view input);
bool is_ascii(std::string_view text);

}  // namespace ordavo::url_detail
