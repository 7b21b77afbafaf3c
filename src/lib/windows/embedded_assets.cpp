#include "lib/windows/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "config/build_settings.h"

namespace ordavo::windows {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" with two hex digits becomes that byte; a "%" without them stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Replaces every maximal ill-formed subsequence by one U+FFFD, as a UTF-8 decoder of a browser does.
std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = at(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    int continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t end = i + 1;
    for (int k = 0; k < continuation && end < bytes.size(); ++k) {
      unsigned char c = at(end);
      bool fits = k == 0 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++end;
    }
    if (continuation > 0 && end - i == static_cast<std::size_t>(continuation) + 1) {
      out.append(bytes.substr(i, end - i));
    } else {
      out.append(REPLACEMENT_CHARACTER);
    }
    i = end;
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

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

const EmbeddedAsset* find_entry(std::string_view key) {
  auto it = std::find_if(EMBEDDED_ASSETS.begin(), EMBEDDED_ASSETS.end(),
                         [&](const EmbeddedAsset& entry) { return entry.key == key; });
  return it == EMBEDDED_ASSETS.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> lookup_embedded_asset(std::string_view key) {
  const EmbeddedAsset* entry = find_entry(key);
  if (entry == nullptr) return std::nullopt;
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
  std::string_view address = url_text.substr(0, url_text.find_first_of("?#"));

  std::string origin = std::string(scheme) + "://localhost";
  if (!address.starts_with(origin)) return std::nullopt;
  std::string_view path = address.substr(origin.size());
  if (!path.empty() && path.front() != '/') return std::nullopt;  // another host, or a port

  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = to_valid_utf8(percent_decode(path));
  return decoded.empty() ? std::string("index.html") : decoded.substr(1);
}

std::optional<EmbeddedResponse> serve_embedded_asset(std::string_view url_text, std::string_view scheme) {
  auto requested = embedded_asset_name(url_text, scheme);
  if (!requested) return std::nullopt;
  const std::string& name = *requested;

  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    if (find_entry(key) == nullptr) continue;
    auto body = lookup_embedded_asset(key);
    if (!body) return std::nullopt;
    return EmbeddedResponse{std::move(*body), content_type_for(key)};
  }
  return std::nullopt;
}

std::optional<EmbeddedResponse> serve_embedded_asset(std::string_view url_text) {
  return serve_embedded_asset(url_text, config::build::EMBEDDED_SCHEME);
}

}  // namespace ordavo::windows
