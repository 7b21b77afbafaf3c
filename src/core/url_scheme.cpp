/*
 * Looks up a scheme by exact comparison in a fixed table of the six special schemes, so the caller
 * must pass it lower-cased, as the parser does. An entry gives the default port, empty for file.
 */
#include "core/url_scheme.h"

#include <array>
#include <utility>

namespace ordavo::url_detail {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find(std::string_view scheme) {
  for (const SpecialScheme& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* s = find(scheme);
  // Non-special schemes and file: both give nothing, so no parsed port ever matches their default.
  return s != nullptr ? s->port : std::nullopt;
}

}  // namespace ordavo::url_detail
