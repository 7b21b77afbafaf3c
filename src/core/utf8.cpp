/*
 * Checks UTF-8 well-formedness through utfcpp and repairs it with a decoding pass of its own. The
 * repair copies ASCII and complete valid sequences and emits one U+FFFD per maximal ill-formed
 * subpart.
 */
#include "core/utf8.h"

#include <utf8.h>  // utfcpp

namespace ordavo {

bool is_valid_utf8(std::string_view bytes) { return utf8::is_valid(bytes.begin(), bytes.end()); }

std::string to_valid_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < input.size()) {
    auto lead = static_cast<unsigned char>(input[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Maximal subparts of an ill-formed sequence each become one U+FFFD (the WHATWG
    // Encoding Standard's UTF-8 decoder).
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // Leads 0xC0, 0xC1 and 0xF5 and up, and bare continuation bytes, fall to the else branch: one
    // U+FFFD, one byte consumed.
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      // The narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and values
      // above U+10FFFF (F4).
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t seen = 0;
    while (seen < needed && j < input.size()) {
      auto next = static_cast<unsigned char>(input[j]);
      // The offending byte is not consumed and starts the next sequence: "\xE2\x82A" gives one
      // U+FFFD, then 'A'.
      if (next < lower || next > upper) break;
      // Only the first continuation byte has a narrowed range.
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == needed) {
      out.append(input.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    i = j;
  }
  return out;
}

}  // namespace ordavo
