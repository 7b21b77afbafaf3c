/*
 * Encodes and strictly decodes padded standard base64 using one alphabet string and a 256-entry
 * reverse table built at compile time. Decoding checks the whole input, in the header's rule
 * order, before producing any byte, so the output loop can assume valid symbols and correct
 * padding.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace ordavo {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotASymbol = 0xFF;

// Each byte maps to its 6-bit value or to 0xFF. "=" is not in the alphabet, so only the stripped
// trailing run of "=" escapes the symbol check.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotASymbol;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

std::string symbol_error(const char* what, unsigned char symbol, std::size_t offset) {
  return std::string(what) + " " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Exact output size: 5 bytes give (5 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte gives two symbols and "==", two give three symbols and "=". For "M" (0x4D),
  // n is 0x4D0000, the symbols are 19 and 16, and the output is "TQ==".
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  std::size_t data_length = text.size();
  while (data_length > 0 && text[data_length - 1] == '=') --data_length;
  const std::size_t padding = text.size() - data_length;

  for (std::size_t i = 0; i < data_length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kDecode[c] == kNotASymbol) return Error(symbol_error("Invalid symbol", c, i));
  }
  const std::size_t tail = data_length % 4;
  if (tail == 1) return Error("Invalid input length: " + std::to_string(data_length));
  // Tail 0 needs no "=", tail 2 needs two and tail 3 needs one. "TQ" without padding and "TQ==="
  // both fail here.
  if (padding != (4 - tail) % 4) return Error("Invalid padding");
  if (tail != 0) {
    unsigned char last = static_cast<unsigned char>(text[data_length - 1]);
    // Two data symbols hold 12 bits, of which 8 form the byte, so the last symbol's low 4 bits are
    // unused; three symbols hold 18 bits with 2 unused. "TR==" fails because R is 17 and 17 & 0x0F
    // is 1.
    std::uint8_t unused_bits_mask = tail == 2 ? 0x0F : 0x03;
    if (kDecode[last] & unused_bits_mask) {
      return Error(symbol_error("Invalid last symbol", last, data_length - 1));
    }
  }

  std::string out;
  out.reserve(data_length / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    // Masking to 24 bits stops old bits from piling up in the 32-bit accumulator. bits counts the
    // low bits not yet emitted, and the bits left at the end are the ones checked to be zero
    // above.
    accumulator = (accumulator << 6 | kDecode[static_cast<unsigned char>(text[i])]) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(accumulator >> bits & 0xFF);
    }
  }
  return out;
}

}  // namespace ordavo
