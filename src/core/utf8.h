#pragma once
// UTF-8 well-formedness (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.

#include <string>
#include <string_view>

namespace ordavo {

bool is_valid_utf8(std::string_view bytes);

// The input with every ill-formed UTF-8 sequence replaced by U+FFFD, one per maximal subpart, as
// browsers read bytes into a string (the WHATWG Encoding Standard's decoder). Well-formed input
// comes back unchanged.
std::string to_valid_utf8(std::string_view input);

}  // namespace ordavo
