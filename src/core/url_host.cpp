/*
 * Turns the host text of a URL into its serialised form. parse_host sends bracketed input to the
 * IPv6 parser and serialiser, non-special hosts to parse_opaque_host, and everything else down the
 * domain path: percent-decoding, conversion when non-ASCII, domain_to_ascii and a forbidden-byte
 * check. A domain whose last label reads as a number must then parse as IPv4 and is written as
 * four decimal bytes. The helpers share no state; each returns an empty optional or an Error on
 * the first bad byte.
 */
#include "core/url_host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/url_idna.h"
#include "core/url_percent.h"

namespace ordavo::url_detail {
namespace {

// Bytes refused in any host; '%' is absent, so percent-escapes in opaque hosts survive.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool is_forbidden_domain_byte(unsigned char c) {
  // Domains also refuse C0 controls, '%' and DEL.
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Always returns at least one part: "" gives [""], and "a." gives ["a", ""].
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values past 2^32 are all too big for any IPv4 part, so they saturate instead of overflowing.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 40;

// "0x1F" reads as hex 31, "010" as octal 8, "09" fails because 9 is no octal digit, and a bare
// "0x" gives 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = hex_digit(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

// Decides whether a domain is read as an IPv4 address: its last label is a number.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // One trailing dot is ignored, so "1.2.3.4." still ends in "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // A label such as "0x7f" also counts as a number.
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // One trailing dot is dropped; any other empty part fails as "not a number".
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Error("invalid IPv4 address: more than four parts");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return Error("invalid IPv4 address: a part is not a number");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Error("invalid IPv4 address: a part is above 255");
  }
  std::uint64_t address = numbers.back();
  if (address >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return Error("invalid IPv4 address: out of range");
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// Walks the text once, filling eight 16-bit pieces; compress records where "::" stood, and the
// closing swap pass moves the pieces written after it to the end, so "1::2" becomes 1, 0, 0, 0, 0,
// 0, 0, 2.
std::optional<Ipv6Address> parse_ipv6_pieces(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    // A leading colon must be the start of "::".
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; "12345" stops on the '5', which then fails as an
    // unexpected character.
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // Rewinds over the hex digits just read so they are read again as decimal; past piece 6
      // there is no room for two more pieces.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(at(p))) return std::nullopt;
        int ipv4_piece = -1;
        while (is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is refused.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8;
  // Starting at 1 means a lone zero piece is never compressed, and the strict comparison keeps the
  // first of two equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      // The piece before the run has already written its ':', so only one more is needed except at
      // the start.
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    // Lower-case hex without leading zeros; a zero piece prints as "0".
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned nibble = (address[i] >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out.push_back(kHex[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Opaque hosts are not decoded or mapped, only screened and percent-encoded.
Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
      return Error("invalid host: forbidden character");
    }
  }
  std::string out;
  out.reserve(input.size());
  percent_encode(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // "[" alone also fails here, since its last byte is not ']'.
    if (input.back() != ']' || input.size() < 2) return Error("invalid IPv6 address: missing \"]\"");
    std::optional<Ipv6Address> address = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!address) return Error("invalid IPv6 address");
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);

  // Escapes are decoded before mapping and checking, so a byte hidden as an escape is judged as
  // the byte itself.
  std::string decoded = percent_decode(input);
  std::string domain;
  if (is_ascii(decoded)) {
    domain = std::move(decoded);
  } else {
    domain = to_scalar_values(decoded);
  }
  std::optional<std::string> ascii = domain_to_ascii(domain);
  // An empty result is refused as well as a failed mapping.
  if (!ascii || ascii->empty()) return Error("invalid host: not a valid domain name");
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return Error("invalid host: forbidden character");
    }
  }
  // A numeric last label commits to IPv4, so "a.1" fails instead of being kept as a domain.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return std::move(*ascii);
}

}  // namespace ordavo::url_detail
