#include "core/url_percent.h"

#include <array>

namespace ordavo::url_detail {
namespace {

constexpr bool contains(std::string_view chars, int byte) {
  return chars.find(static_cast<char>(byte)) != std::string_view::npos;
}

// The standard's definitions, each set built from a smaller one.
constexpr bool member(EncodeSet set, int byte) {
  switch (set) {
    case EncodeSet::c0_control: return byte < 0x20 || byte > 0x7E;
    case EncodeSet::fragment: return member(EncodeSet::c0_control, byte) || contains(" \"<>`", byte);
    case EncodeSet::query: return member(EncodeSet::c0_control, byte) || contains(" \"#<>", byte);
    case EncodeSet::special_query: return member(EncodeSet::query, byte) || byte == '\'';
    case EncodeSet::path: return member(EncodeSet::query, byte) || contains("?^`{}", byte);
    case EncodeSet::userinfo: return member(EncodeSet::path, byte) || contains("/:;=@[\\]|", byte);
    case EncodeSet::component: return member(EncodeSet::userinfo, byte) || contains("$%&+,", byte);
  }
  return false;
}

// One bit per encode set for each byte.
constexpr std::array<std::uint8_t, 256> build_table() {
  std::array<std::uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int s = 0; s <= static_cast<int>(EncodeSet::component); ++s) {
      if (member(static_cast<EncodeSet>(s), byte)) {
        table[static_cast<std::size_t>(byte)] |= static_cast<std::uint8_t>(1u << s);
      }
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = build_table();

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (kTable[byte] >> static_cast<int>(set)) & 1u;
}

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    auto byte = static_cast<unsigned char>(ch);
    if (in_encode_set(byte, set)) {
      const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(encoded, 3);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      int high = hex_value(input[i + 1]);
      int low = hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

std::string to_scalar_values(std::string_view input) {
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
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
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
      if (next < lower || next > upper) break;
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

}  // namespace ordavo::url_detail
