/*
 * Tests the URL parser: failure on relative input without a base, resolution against a base, host
 * reading where a careless reading would differ, broken hosts and ports, origin serialization and
 * comparison, the component getters, and ill-formed UTF-8. Url::parse returns a Result, and
 * must_parse turns a failed parse into a test failure.
 */
#include "core/url.h"

#include <gtest/gtest.h>

namespace ordavo {
namespace {

Url must_parse(std::string_view input) {
  Result<Url> url = Url::parse(input);
  EXPECT_TRUE(url.ok()) << input << ": " << (url ? "" : url.error().display());
  // A failed parse yields about:blank, so later checks fail on a value rather than on an empty
  // result.
  return url ? *url : *Url::parse("about:blank");
}

TEST(Url, RelativeInputWithoutABaseFailsWithItsDisplayText) {
  // None of these starts with a valid scheme, whether blank, digit-led or schemeless, so all
  // report the same message.
  for (std::string_view input : {"/updates/latest.json", "update.ordavo.com/x", "", "  ", "?a", "#b", "1http://x/"}) {
    Result<Url> url = Url::parse(input);
    ASSERT_FALSE(url.ok()) << input;
    EXPECT_EQ(url.error().display(), "relative URL without a base") << input;
  }
}

TEST(Url, ResolvesAgainstABaseAndRefusesAnOpaqueOne) {
  const Url base = must_parse("https://app.ordavo.com/new-web/userlogin?x=1#top");
  struct {
    std::string_view input;
    std::string_view href;
  } cases[] = {
      {"welcome", "https://app.ordavo.com/new-web/welcome"},
      {"../a/./b/../c", "https://app.ordavo.com/a/c"},
      {"//update.ordavo.com", "https://update.ordavo.com/"},
      {"?y=2", "https://app.ordavo.com/new-web/userlogin?y=2"},
      {"#next", "https://app.ordavo.com/new-web/userlogin?x=1#next"},
      {"", "https://app.ordavo.com/new-web/userlogin?x=1"},
      {"mailto:help@ordavo.com", "mailto:help@ordavo.com"},
  };
  // Dot segments collapse, so ../a/./b/../c becomes /a/c. A scheme-relative input keeps only the
  // base's scheme, an empty input drops only the fragment, and an absolute input ignores the base.
  for (const auto& c : cases) {
    Result<Url> url = Url::parse(c.input, base);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  // A base with an opaque path accepts only a fragment-only input; anything else is refused.
  Result<Url> against_opaque = Url::parse("page", must_parse("about:blank"));
  ASSERT_FALSE(against_opaque.ok());
  EXPECT_EQ(against_opaque.error().display(), "relative URL against a base URL with an opaque path");
  EXPECT_EQ(Url::parse("#frag", must_parse("about:blank"))->href(), "about:blank#frag");
}

// Addresses where a careless reading differs from a browser's, which is what a navigation or
// capability decision must not do.
TEST(Url, ReadsHostsAsABrowserDoes) {
  struct {
    std::string_view input;
    std::string_view hostname;
    std::string_view href;
  } cases[] = {
      {"https://evil.com\\@app.ordavo.com/", "evil.com", "https://evil.com/@app.ordavo.com/"},
      {"https://app.ordavo.com@evil.com/", "evil.com", "https://app.ordavo.com@evil.com/"},
      {"HTTPS://APP.Ordavo.COM:443/Path", "app.ordavo.com", "https://app.ordavo.com/Path"},
      {"http://0x7f.1/", "127.0.0.1", "http://127.0.0.1/"},
      {"http://[0:0::1]:8080/", "[::1]", "http://[::1]:8080/"},
      {"https://ＡＰＰ．ordavo．com/", "app.ordavo.com", "https://app.ordavo.com/"},
      {"https://bücher.example/", "xn--bcher-kva.example", "https://xn--bcher-kva.example/"},
      {"about:blank", "", "about:blank"},
      {"mailto:Someone@Ordavo.com", "", "mailto:Someone@Ordavo.com"},
      {"data:text/html,<b>hi</b>", "", "data:text/html,<b>hi</b>"},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.input);
    EXPECT_EQ(url.hostname(), c.hostname) << c.input;
    EXPECT_EQ(url.href(), c.href) << c.input;
  }
}

TEST(Url, RejectsBrokenHostsAndPorts) {
  for (std::string_view input : {"https://", "https://a b/", "https://[::1/", "https://x:65536/", "https://x:8o/",
                                 "https://user@/", "http://1.2.3.256/", "https://exa%00mple.com/", "https://xn--/"}) {
    EXPECT_FALSE(Url::parse(input).ok()) << input;
  }
}

TEST(Url, OriginIsSchemeHostAndNonDefaultPort) {
  struct {
    std::string_view input;
    std::string_view origin;
  } cases[] = {
      {"https://app.ordavo.com/new-web/userlogin", "https://app.ordavo.com"},
      {"https://app.ordavo.com:443/", "https://app.ordavo.com"},
      {"http://127.0.0.1:8080/x?y#z", "http://127.0.0.1:8080"},
      {"wss://user:pw@[::1]/", "wss://[::1]"},
      {"blob:https://app.ordavo.com:8443/uuid", "https://app.ordavo.com:8443"},
      {"blob:ftp://host/path", "null"},
      {"file:///tmp/x", "null"},
      {"ordavo-app://localhost/splash.html", "null"},
      {"about:blank", "null"},
  };
  // blob takes the origin of its inner URL only when that URL is http or https; file, custom and
  // non-special schemes serialize as null.
  for (const auto& c : cases) {
    EXPECT_EQ(must_parse(c.input).origin().serialize(), c.origin) << c.input;
  }

  const Url::Origin app = must_parse("https://app.ordavo.com/a").origin();
  EXPECT_FALSE(app.opaque);
  EXPECT_EQ(app.scheme, "https");
  EXPECT_EQ(app.host, "app.ordavo.com");
  EXPECT_EQ(app.port, std::nullopt);
  EXPECT_TRUE(app.same_origin(must_parse("https://APP.ordavo.com:443/b?c").origin()));
  EXPECT_FALSE(app.same_origin(must_parse("http://app.ordavo.com/").origin()));
  EXPECT_FALSE(app.same_origin(must_parse("https://app.ordavo.com:444/").origin()));
  const Url::Origin opaque = must_parse("about:blank").origin();
  EXPECT_FALSE(opaque.same_origin(opaque));
}

TEST(Url, GettersFollowTheUrlInterface) {
  // The last @ ends the credentials, so the earlier @ in the password becomes %40. Spaces in the
  // query and fragment become %20, and the existing %7E in the path is kept.
  Url url = must_parse("https://u%20ser:p@ss@Example.com:8443/a/%7Eb/?q= 1#frag ment");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "u%20ser");
  EXPECT_EQ(url.password(), "p%40ss");
  EXPECT_EQ(url.host(), "example.com:8443");
  EXPECT_EQ(url.hostname(), "example.com");
  EXPECT_EQ(url.port(), "8443");
  EXPECT_EQ(url.port_number(), 8443);
  EXPECT_EQ(url.effective_port(), 8443);
  EXPECT_EQ(url.pathname(), "/a/%7Eb/");
  EXPECT_EQ(url.search(), "?q=%201");
  EXPECT_EQ(url.hash(), "#frag%20ment");
  EXPECT_TRUE(url.has_host());
  EXPECT_TRUE(url.is_special());
  EXPECT_FALSE(url.has_opaque_path());

  Url plain = must_parse("http://example.com");
  EXPECT_EQ(plain.port(), "");
  EXPECT_EQ(plain.port_number(), std::nullopt);
  // effective_port falls back to the scheme default, 80 for http, while port() stays empty; mailto
  // has no default.
  EXPECT_EQ(plain.effective_port(), 80);
  EXPECT_EQ(plain.pathname(), "/");

  Url mail = must_parse("mailto:a@b.c");
  EXPECT_FALSE(mail.has_host());
  EXPECT_FALSE(mail.is_special());
  EXPECT_TRUE(mail.has_opaque_path());
  EXPECT_EQ(mail.effective_port(), std::nullopt);
}

TEST(Url, IllFormedUtf8BecomesReplacementCharacters) {
  // Each invalid byte and each truncated sequence becomes one U+FFFD, written as %EF%BF%BD, while
  // a valid two-byte sequence keeps its bytes.
  EXPECT_EQ(must_parse("https://x/\xFF\xC3").href(), "https://x/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(must_parse("https://x/?\xE2\x82").href(), "https://x/?%EF%BF%BD");
  EXPECT_EQ(must_parse("https://x/\xC3\xA9").href(), "https://x/%C3%A9");
}

}  // namespace
}  // namespace ordavo
