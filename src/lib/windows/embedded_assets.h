#pragma once
// The pages and the logo compiled into the program (EMBEDDED_ASSETS) and the mapping from a request
// of the embedded-pages origin ("<scheme>://localhost/...") to one of them.
//
// The table is generated at build time from ui/ (tools/embed_assets.cpp): every content is a Brotli
// stream that is decompressed into a fresh buffer on each lookup. The table never changes, so every
// function here may be called from any thread without a lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"

namespace ordavo::windows {

struct EmbeddedAsset {
  std::string_view key;                      // path below ui/ with a leading "/": "/index.html"
  std::span<const std::uint8_t> compressed;  // Brotli (RFC 7932)
  std::size_t size;                          // length once decompressed
};

// Exactly four entries: "/index.html", "/error.html", "/update-progress.html", "/logo-white.png".
extern const std::span<const EmbeddedAsset> EMBEDDED_ASSETS;

using shell::EmbeddedResponse;  // body and content type ("text/html", "image/png", ...)

// The decompressed bytes of the entry whose key equals `key` exactly (case-sensitive), or nothing
// when there is no such entry or its stream does not decode.
std::optional<std::vector<std::uint8_t>> lookup_embedded_asset(std::string_view key);

// Answers one request of the embedded-pages origin of the build's scheme. Query and fragment are
// ignored, one trailing "/" is dropped, the path is percent-decoded (invalid UTF-8 becomes U+FFFD),
// and the first of "/name", "/name.html", "/name/index.html", "/index.html" that exists is served,
// so any path of the origin gets at least the splash page. Nothing is returned for an address
// outside the origin, or if an entry fails to decode.
std::optional<EmbeddedResponse> serve_embedded_asset(std::string_view url_text);

// The same for an explicit scheme name (the origin is "<scheme>://localhost").
std::optional<EmbeddedResponse> serve_embedded_asset(std::string_view url_text, std::string_view scheme);

// The name a request asks for, before the table is consulted: "index.html" for the bare origin,
// otherwise the decoded path without its leading "/" ("error.html", "a\xEF\xBF\xBD"). Nothing for
// an address outside "<scheme>://localhost".
std::optional<std::string> embedded_asset_name(std::string_view url_text, std::string_view scheme);

}  // namespace ordavo::windows
