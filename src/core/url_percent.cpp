/*
 * Decides which bytes each percent-encode set covers and encodes with them. member() defines each
 * set by extending a smaller one, build_table() evaluates all of them at compile time into one
 * byte of flags per input byte, and in_encode_set() and percent_encode() only read that table.
 */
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
    // Covers every byte from 0x7F up, so every byte of a non-ASCII UTF-8 sequence is encoded in
    // every set.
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
        // Bit s stands for the set whose enum value is s; the seven sets (0 to 6) fit in the eight
        // bits.
        table[static_cast<std::size_t>(byte)] |= static_cast<std::uint8_t>(1u << s);
      }
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = build_table();

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (kTable[byte] >> static_cast<int>(set)) & 1u; }

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    auto byte = static_cast<unsigned char>(ch);
    if (in_encode_set(byte, set)) {
      // 0xC3 becomes "%C3": high nibble, then low nibble.
      const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(encoded, 3);
    } else {
      out.push_back(ch);
    }
  }
}

}  // namespace ordavo::url_detail
