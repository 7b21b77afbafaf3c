/*
 * Maps a request address to an embedded asset. embedded_asset_name drops the query and fragment,
 * checks the "<scheme>://localhost" origin and decodes the path. serve_embedded_asset then tries a
 * fixed list of candidate keys against the table, Brotli-decompresses the first match and sets its
 * content type by suffix.
 */
#include "lib/windows/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "config/build_settings.h"
#include "core/percent_decode.h"
#include "core/utf8.h"

namespace ordavo::windows {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Matching is by suffix and case-sensitive: "/logo.PNG" would be served as
// application/octet-stream.
std::string content_type_for(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> by_extension{{
      {".png", "image/png"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [extension, type] : by_extension) {
    if (ends_with(key, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

// Exact, case-sensitive comparison of whole keys; nullptr when no entry matches.
const EmbeddedAsset* find_entry(std::string_view key) {
  auto it = std::find_if(EMBEDDED_ASSETS.begin(), EMBEDDED_ASSETS.end(),
                         [&](const EmbeddedAsset& entry) { return entry.key == key; });
  return it == EMBEDDED_ASSETS.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> lookup_embedded_asset(std::string_view key) {
  const EmbeddedAsset* entry = find_entry(key);
  if (entry == nullptr) return std::nullopt;
  // The buffer is sized from the recorded decompressed length. A stream that fails, or that
  // decodes to a different length, gives nothing rather than a short body.
  std::vector<std::uint8_t> out(entry->size);
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(entry->compressed.size(), entry->compressed.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry->size) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> embedded_asset_name(std::string_view url_text, std::string_view scheme) {
  // Everything from the first '?' or '#' is dropped before the origin is checked.
  std::string_view address = url_text.substr(0, url_text.find_first_of("?#"));

  std::string origin = std::string(scheme) + "://localhost";
  if (!address.starts_with(origin)) return std::nullopt;
  std::string_view path = address.substr(origin.size());
  if (!path.empty() && path.front() != '/') return std::nullopt;  // another host, or a port

  // Only one trailing slash is removed: "/docs/" becomes "/docs", and a bare "/" becomes empty,
  // which is then answered as "index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = to_valid_utf8(percent_decode(path));
  return decoded.empty() ? std::string("index.html") : decoded.substr(1);
}

std::optional<EmbeddedResponse> serve_embedded_asset(std::string_view url_text, std::string_view scheme) {
  auto requested = embedded_asset_name(url_text, scheme);
  if (!requested) return std::nullopt;
  const std::string& name = *requested;

  // For the name "error", the keys tried are "/error", "/error.html", "/error/index.html" and then
  // "/index.html".
  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    // Existence is checked first, so only the matching entry is decompressed. If that entry fails
    // to decode, the request ends with nothing and no later candidate is tried.
    if (find_entry(key) == nullptr) continue;
    auto body = lookup_embedded_asset(key);
    if (!body) return std::nullopt;
    return EmbeddedResponse{std::move(*body), content_type_for(key)};
  }
  return std::nullopt;
}

// Uses the scheme fixed in the build settings.
std::optional<EmbeddedResponse> serve_embedded_asset(std::string_view url_text) {
  return serve_embedded_asset(url_text, config::build::EMBEDDED_SCHEME);
}

}  // namespace ordavo::windows
