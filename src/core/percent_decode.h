#pragma once
// Percent-decoding of text.

#include <string>
#include <string_view>

namespace ordavo {

// %XX with two hex digits becomes its byte; anything else is kept as it is.
std::string percent_decode(std::string_view input);

}  // namespace ordavo
