/*
 * Checks the table of embedded UI files and the two ways it is read: lookup_embedded_asset by
 * exact key, and serve_embedded_asset and embedded_asset_name, which turn an app-scheme address
 * into a key or a decoded name. The expected bodies come from the source files in the UI directory
 * that the build names, read as raw bytes. The table must match them byte for byte, except that
 * the error page's host placeholder is filled in from the build's application host.
 */
#include "lib/windows/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "config/build_settings.h"

namespace ordavo::windows {
namespace {

// The trailing slash lets callers append a bare file name.
const std::string UI_DIR = std::string(ORDAVO_UI_DIR) + "/";

// A missing file yields an empty string rather than an error, so callers must reject an empty
// result themselves.
std::string read_source(const std::string& name) {
  // Binary mode keeps the bytes unchanged, which the PNG and exact comparisons need.
  std::ifstream in(UI_DIR + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns a byte vector into a string so gtest can compare it with the source text and print the
// difference.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each search resumes just past the inserted text, so a replacement that contains the pattern is
// not rescanned. For example, replacing "@X@" with "h" in "a@X@b@X@" gives "ahbh" after two
// passes.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The count is checked first, so an entry added to the table without a row here fails the test
// instead of going unchecked.
TEST(EmbeddedAssets, TableHoldsTheFourFilesAsTheyAreInUi) {
  ASSERT_EQ(EMBEDDED_ASSETS.size(), 4u);
  const std::string host = config::build::APP_HOST;
  struct {
    const char* key;
    std::string expected;
  } cases[] = {
      {"/index.html", read_source("index.html")},
      {"/error.html", replace_all(read_source("error.html"), "@ORDAVO_APP_HOST@", host)},
      {"/update-progress.html", read_source("update-progress.html")},
      {"/logo-white.png", read_source("logo-white.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // This guards against a missing source file: its empty string would otherwise match a missing
    // or empty entry.
    ASSERT_FALSE(c.expected.empty());
    auto body = lookup_embedded_asset(c.key);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(as_text(*body), c.expected);
  }
  // Beyond equality with the processed source, the error page must carry the quoted login address
  // on the build host.
  auto error_page = as_text(*lookup_embedded_asset("/error.html"));
  EXPECT_NE(error_page.find("\"https://" + host + "/new-web/userlogin\""), std::string::npos);
  // No '@' may remain, so any placeholder the replacement missed fails here.
  EXPECT_EQ(error_page.find('@'), std::string::npos);
}

// Each entry's recorded size must equal the inflated body. Its stored bytes must differ from that
// body, so an entry kept raw fails.
TEST(EmbeddedAssets, EntriesAreStoredCompressed) {
  for (const EmbeddedAsset& entry : EMBEDDED_ASSETS) {
    SCOPED_TRACE(std::string(entry.key));
    auto body = lookup_embedded_asset(entry.key);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size(), entry.size);
    EXPECT_FALSE(std::equal(entry.compressed.begin(), entry.compressed.end(), body->begin(), body->end()));
    if (entry.key.ends_with(".html")) {
      // HTML is text and must shrink to under half its size; for example, a 10000-byte page must
      // be stored in fewer than 5000 bytes. The PNG is already compressed and is exempt.
      EXPECT_LT(entry.compressed.size() * 2, entry.size);
    }
  }
}

// lookup_embedded_asset does no normalising. A key needs its leading slash, its exact case and its
// full extension, with no trailing slash or space, so each of these forms misses.
TEST(EmbeddedAssets, LookupIsExactAndCaseSensitive) {
  for (const char* key :
       {"index.html", "/Index.html", "/index.html/", "/index", "/", "", "/error.html ", "/logo-white.PNG"}) {
    EXPECT_FALSE(lookup_embedded_asset(key).has_value()) << key;
  }
}

// serve_embedded_asset does the normalising that lookup leaves out. An empty or "/" path means
// index.html, a name without an extension gains ".html", and one trailing slash is dropped. Query
// and fragment are cut, with the fragment starting at the first '#', so a later '?' belongs to it.
// Escapes are decoded before the lookup. Any name that still misses, including one made invalid by
// bad UTF-8, falls back to index.html instead of failing.
TEST(EmbeddedAssets, RequestsMapToEntries) {
  const std::string o = "ordavo-app://localhost";
  struct {
    std::string url;
    const char* key;
    const char* type;
  } cases[] = {
      {o, "/index.html", "text/html"},
      {o + "/", "/index.html", "text/html"},
      {o + "/index.html", "/index.html", "text/html"},
      {o + "/error", "/error.html", "text/html"},
      {o + "/error.html/", "/error.html", "text/html"},
      {o + "/error/", "/error.html", "text/html"},
      {o + "/update-progress.html?pct=3&x=/error.html#top", "/update-progress.html", "text/html"},
      {o + "/update-progress#frag?not-a-query", "/update-progress.html", "text/html"},
      {o + "?/error.html", "/index.html", "text/html"},
      {o + "/%69ndex.html", "/index.html", "text/html"},
      {o + "/%65rror", "/error.html", "text/html"},
      {o + "/error%2Ehtml", "/error.html", "text/html"},
      {o + "/logo-white.png", "/logo-white.png", "image/png"},
      {o + "/logo-white.png?v=2", "/logo-white.png", "image/png"},
      {o + "/missing.png", "/index.html", "text/html"},
      {o + "/Logo-White.png", "/index.html", "text/html"},
      {o + "/error.html//", "/index.html", "text/html"},  // only one trailing slash goes
      {o + "//", "/index.html", "text/html"},
      {o + "/%FF%FEerror", "/index.html", "text/html"},
      {o + "/error%C3", "/index.html", "text/html"},
      {o + "/%", "/index.html", "text/html"},
  };
  // Every case must produce a response, because misses fall back to the index. The content type
  // follows the served entry's extension, not the requested name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = serve_embedded_asset(c.url, "ordavo-app");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->content_type, c.type);
    EXPECT_EQ(response->body, *lookup_embedded_asset(c.key));
  }
}

// embedded_asset_name returns the decoded name without its leading slash, after the same index and
// trailing-slash rules. Invalid UTF-8 becomes U+FFFD per maximal bad subsequence, so a truncated
// sequence gives one mark and each byte of a surrogate, overlong or out-of-range form gives its
// own. Malformed escapes such as "%zz" stay literal. Decoding happens after the query is split
// off, so "%3F" yields a '?' in the name and "%2F" a '/'.
TEST(EmbeddedAssets, RequestNamesArePercentDecodedToValidUtf8) {
  const std::string o = "ordavo-app://localhost";
  const std::string fffd = "\xEF\xBF\xBD";
  struct {
    std::string url;
    std::string name;
  } cases[] = {
      {o, "index.html"},
      {o + "/", "index.html"},
      {o + "/a/b/", "a/b"},
      {o + "/%E5%8A%A0%E8%BD%BD", "加载"},
      {o + "/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {o + "/%C3%28", fffd + "("},
      {o + "/%E2%82x", fffd + "x"},                      // a truncated sequence is one replacement
      {o + "/%ED%A0%80", fffd + fffd + fffd},            // an encoded surrogate is not UTF-8
      {o + "/%C0%AF", fffd + fffd},                      // nor is an overlong form
      {o + "/%F4%90%80%80", fffd + fffd + fffd + fffd},  // nor is a code point above U+10FFFF
      {o + "/%FF", fffd},
      {o + "/%zz%4", "%zz%4"},
      {o + "/a%2Fb", "a/b"},
      {o + "/%3F", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(embedded_asset_name(c.url, "ordavo-app"), c.name);
  }
}

// Only the given scheme with the exact host "localhost", no port and a "//" authority is served.
// For anything else, serve_embedded_asset returns no value rather than the index fallback.
TEST(EmbeddedAssets, AddressesOutsideTheOriginAreNotServed) {
  for (const char* url :
       {"https://localhost/index.html", "ordavo-app://localhost.example/index.html", "ordavo-app://localhost:8080/",
        "ordavo-app://other/index.html", "ordavo-app:index.html", "other-app://localhost/"}) {
    EXPECT_FALSE(serve_embedded_asset(url, "ordavo-app").has_value()) << url;
  }
}

TEST(EmbeddedAssets, BuildSchemeIsTheDefaultOrigin) {
  const std::string origin = std::string(config::build::EMBEDDED_SCHEME) + "://localhost";
  // With the scheme argument left out, the build's EMBEDDED_SCHEME is used, so this extensionless
  // request maps to the error page.
  auto response = serve_embedded_asset(origin + "/error");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body, *lookup_embedded_asset("/error.html"));
}

}  // namespace
}  // namespace ordavo::windows
