#pragma once
// Standard base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /", "=" padding required). Strict decoding:
// no whitespace, no URL-safe symbols, no unpadded input, no stray bits in the last symbol.
// Thread-safe: pure functions.

#include <string>
#include <string_view>

#include "core/result.h"

namespace ordavo {

// Encodes bytes (any values) with padding.
std::string base64_encode(std::string_view bytes);

// Decodes `text` into bytes. The first failing rule, in this order, gives the error text:
//  1. A byte that is not in the alphabet, scanning left to right and treating only the trailing
//     run of "=" as padding (so an "=" inside the data is a symbol like any other):
//     "Invalid symbol <byte as a decimal number>, offset <its index>."
//  2. A data part (the text without its trailing "=") whose length leaves one symbol over in the
//     last group of four, which cannot hold a whole byte: "Invalid input length: <data length>"
//  3. Padding missing, short or in excess of what completes the last group: "Invalid padding"
//  4. Bits set in the last symbol that no decoded byte holds:
//     "Invalid last symbol <byte as a decimal number>, offset <its index>."
Result<std::string> base64_decode(std::string_view text);

}  // namespace ordavo
