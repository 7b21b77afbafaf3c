// Parses fuzzer input as a URL (optionally relative to a base before the first NUL byte) and
// holds the result to what callers rely on: the href is printable ASCII, parses again to
// itself and is made of the getters' values.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& detail) {
  std::fprintf(stderr, "%s\ninput: %.*s\ndetail: %s\n", what, static_cast<int>(input.size()), input.data(),
               detail.c_str());
  std::abort();
}

void check(std::string_view input, const ordavo::Url& url) {
  const std::string& href = url.href();
  for (char c : href) {
    const auto byte = static_cast<unsigned char>(c);
    // Opaque paths keep their spaces; nothing else raw gets through.
    if (byte < 0x20 || byte >= 0x7F) fail("href holds a raw control or non-ASCII byte", input, href);
  }
  ordavo::Result<ordavo::Url> again = ordavo::Url::parse(href);
  if (!again) fail("href does not parse again", input, href + " -> " + again.error().display());
  if (again->href() != href) fail("href changes when parsed again", input, href + " -> " + again->href());
  if (again->origin().serialize() != url.origin().serialize()) fail("origin changes", input, href);
  // The getters together give the href back; only an empty query or fragment ("?", "#") shows
  // in the href and not in search or hash.
  std::string rebuilt = url.protocol();
  if (url.has_host()) {
    rebuilt += "//";
    if (!url.username().empty() || !url.password().empty()) {
      rebuilt += url.username() + (url.password().empty() ? "" : ":" + url.password()) + "@";
    }
    rebuilt += url.host();
  } else if (!url.has_opaque_path() && url.pathname().rfind("//", 0) == 0) {
    rebuilt += "/.";
  }
  rebuilt += url.pathname();
  if (href.compare(0, rebuilt.size(), rebuilt) != 0)
    fail("href does not start with its parts", input, href + " vs " + rebuilt);
  const std::string rest = href.substr(rebuilt.size());
  bool matched = false;
  for (const std::string& search : {url.search(), url.search().empty() ? std::string("?") : url.search()}) {
    for (const std::string& hash : {url.hash(), url.hash().empty() ? std::string("#") : url.hash()}) {
      matched = matched || rest == search + hash;
    }
  }
  if (!matched) fail("search and hash do not end the href", input, href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = all.find('\0');
  if (nul == std::string_view::npos) {
    ordavo::Result<ordavo::Url> url = ordavo::Url::parse(all);
    if (url) check(all, *url);
    return 0;
  }
  ordavo::Result<ordavo::Url> base = ordavo::Url::parse(all.substr(0, nul));
  if (!base) return 0;
  check(all, *base);
  ordavo::Result<ordavo::Url> url = ordavo::Url::parse(all.substr(nul + 1), *base);
  if (url) check(all, *url);
  return 0;
}
