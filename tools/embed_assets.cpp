// Build-time tool: compresses the embedded pages with Brotli and writes them as a C++ source that
// defines the asset table, so the program never reads them from disk.
//
//   embed_assets OUTPUT.cpp [--substitute TOKEN=VALUE]... KEY=FILE...
//
// KEY is the table key ("/index.html"). Each TOKEN is replaced by VALUE in every ".html" file; a
// token that occurs in none of them is an error, so a renamed placeholder cannot slip through.
// The output is written to a temporary file and renamed, so an interrupted run leaves no half file.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Asset {
  std::string key;
  std::string path;
  std::string content;
};

struct Substitution {
  std::string token;
  std::string value;
  bool used = false;
};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_plain_key(const std::string& key) {
  if (key.size() < 2 || key[0] != '/') return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void substitute(std::string& text, Substitution& sub) {
  for (std::size_t at = text.find(sub.token); at != std::string::npos;
       at = text.find(sub.token, at + sub.value.size())) {
    text.replace(at, sub.token.size(), sub.value);
    sub.used = true;
  }
}

std::optional<std::vector<std::uint8_t>> compress(const std::string& content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  // Decode once here, so a table that cannot be read back never reaches the program.
  std::string check(content.size(), '\0');
  std::size_t check_size = check.size();
  if (BrotliDecoderDecompress(out.size(), out.data(), &check_size, reinterpret_cast<std::uint8_t*>(check.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      check_size != content.size() || check != content) {
    return std::nullopt;
  }
  return out;
}

std::string render(const std::vector<Asset>& assets, const std::vector<std::vector<std::uint8_t>>& packed) {
  std::ostringstream out;
  out << "// Generated at build time by tools/embed_assets.cpp from ui/. Do not edit.\n"
      << "#include \"lib/windows/embedded_assets.h\"\n\n"
      << "namespace ordavo::windows {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << ": " << assets[i].content.size() << " bytes, " << packed[i].size()
        << " compressed\n"
        << "constexpr std::uint8_t asset_" << i << "[] = {";
    for (std::size_t j = 0; j < packed[i].size(); ++j) {
      out << (j % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(packed[i][j]) << ',';
    }
    out << "\n};\n\n";
  }
  out << "constexpr EmbeddedAsset entries[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "    {\"" << assets[i].key << "\", asset_" << i << ", " << assets[i].content.size() << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "const std::span<const EmbeddedAsset> EMBEDDED_ASSETS{entries};\n\n"
      << "}  // namespace ordavo::windows\n";
  return out.str();
}

int fail(const std::string& message) {
  std::cerr << "embed_assets: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: embed_assets OUTPUT.cpp [--substitute TOKEN=VALUE]... KEY=FILE...");
  const std::string output = argv[1];
  std::vector<Substitution> substitutions;
  std::vector<Asset> assets;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--substitute") {
      if (++i == argc) return fail("--substitute needs TOKEN=VALUE");
      std::string pair = argv[i];
      auto eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) return fail("bad substitution: " + pair);
      substitutions.push_back({pair.substr(0, eq), pair.substr(eq + 1)});
      continue;
    }
    auto eq = arg.find('=');
    if (eq == std::string::npos) return fail("expected KEY=FILE, got: " + arg);
    Asset asset{arg.substr(0, eq), arg.substr(eq + 1), {}};
    if (!is_plain_key(asset.key)) return fail("key must be a plain path starting with \"/\": " + asset.key);
    for (const Asset& other : assets) {
      if (other.key == asset.key) return fail("duplicate key: " + asset.key);
    }
    assets.push_back(std::move(asset));
  }
  if (assets.empty()) return fail("no assets given");

  std::vector<std::vector<std::uint8_t>> packed;
  for (Asset& asset : assets) {
    auto content = read_file(asset.path);
    if (!content) return fail("cannot read " + asset.path);
    asset.content = std::move(*content);
    if (ends_with(asset.key, ".html")) {
      for (Substitution& sub : substitutions) substitute(asset.content, sub);
    }
    auto compressed = compress(asset.content);
    if (!compressed) return fail("Brotli compression failed for " + asset.path);
    packed.push_back(std::move(*compressed));
  }
  for (const Substitution& sub : substitutions) {
    if (!sub.used) return fail("placeholder " + sub.token + " occurs in no page");
  }

  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << render(assets, packed);
    if (!out.flush()) return fail("cannot write " + temporary);
  }
  std::error_code error;
  std::filesystem::rename(temporary, output, error);
  if (error) return fail("cannot rename " + temporary + " to " + output + ": " + error.message());
  return 0;
}
