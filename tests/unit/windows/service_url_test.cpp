/*
 * Checks the small address and layout helpers used by the start-up windows. These are matching
 * addresses against the service domains, building the main and error addresses, centring the
 * splash card on a monitor, and the user agent string. Each test feeds fixed inputs and compares
 * the results exactly.
 */
#include "lib/windows/service_url.h"

#include <gtest/gtest.h>

#include "lib/windows/error_url.h"
#include "lib/windows/startup_windows.h"
#include "windows_test_support.h"

namespace ordavo::windows::test {
namespace {

// Only http and https match. The parsed host must equal a domain or end with "." plus one, so a
// look-alike prefix, a trailing dot, an extra suffix, an IP address or another scheme does not
// match.
TEST(IsServiceUrl, DomainsSubdomainsAndLookAlikes) {
  struct {
    const char* url;
    bool expected;
  } cases[] = {
      {"https://ordavo.com/", true},
      {"http://ordavo.com/", true},
      {"https://app.ordavo.com/new-web/userlogin", true},
      {"http://a.b.c.ordavo.com:8443/x?y#z", true},
      {"https://ordavo.cn/", true},
      {"http://deep.er.ordavo.cn/", true},
      {"https://APP.Ordavo.COM/", true},          // the parser lowers the host
      {"https://user:pw@app.ordavo.com/", true},  // user information plays no part
      {"https://evilordavo.com/", false},
      {"https://ordavo.com.evil.net/", false},
      {"https://ordavo.com./", false},
      {"https://ordavo.co/", false},
      {"ftp://ordavo.com/", false},
      {"wss://app.ordavo.com/", false},
      {"file:///ordavo.com", false},
      {"https://127.0.0.1/", false},
      {"ordavo-app://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(is_service_url(*url, test_config().service_domains), c.expected) << c.url;
  }
}

// An empty entry matches nothing, so it cannot turn the suffix test into a match for every host.
// The other domains still apply.
TEST(IsServiceUrl, AnEmptyDomainSettingMatchesNothing) {
  auto url = Url::parse("https://example.com/");
  ASSERT_TRUE(url.ok());
  EXPECT_FALSE(is_service_url(*url, {"", "ordavo.cn"}));
}

TEST(MainUrl, IsTheLoginPageOfTheApplicationHost) { EXPECT_EQ(main_url(test_config()), MAIN); }

// The text after the last '/' is replaced with "error.html". An address without a '/' gets
// "/error.html" appended, so an empty splash address gives "/error.html".
TEST(ErrorUrl, ReplacesTheLastPathSegmentOfTheSplashAddress) {
  struct {
    const char* splash;
    const char* expected;
  } cases[] = {
      {"ordavo-app://localhost/index.html", "ordavo-app://localhost/error.html"},
      {"http://ordavo.localhost/index.html", "http://ordavo.localhost/error.html"},
      {"ordavo-app://localhost/", "ordavo-app://localhost/error.html"},
      {"ordavo-app://localhost/sub/index.html", "ordavo-app://localhost/sub/error.html"},
      {"about:blank", "about:blank/error.html"},
      {"", "/error.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_error_url(c.splash), c.expected) << c.splash;
}

// The card's logical size is scaled by the monitor factor, then centred in physical pixels from
// the monitor's origin. For example, at 1.25 a 500 by 384 card is 625 by 480, and on 1920 by 1200
// it sits at 647, 360.
TEST(CentredPosition, UsesThePhysicalSizeAtTheMonitorsScale) {
  struct {
    shell::Monitor monitor;
    shell::PhysicalPosition expected;
  } cases[] = {
      {{{0, 0}, {1920, 1080}, 1.0}, {710, 348}},
      {{{0, 0}, {2560, 1600}, 2.0}, {(2560 - 1000) / 2, (1600 - 768) / 2}},
      {{{0, 0}, {1920, 1200}, 1.25}, {(1920 - 625) / 2, (1200 - 480) / 2}},
      {{{1920, -200}, {1280, 1024}, 1.0}, {1920 + 390, -200 + 320}},
      // A monitor narrower than the card: the odd negative difference rounds toward zero.
      {{{0, 0}, {401, 301}, 1.0}, {-49, -41}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centred_position(c.monitor, SPLASH_SIZE), c.expected) << c.monitor.scale_factor;
  }
}

// The string is a fixed browser-like prefix followed by "Ordavo-Desktop/" and the version. The
// version is appended exactly, with any pre-release and build suffix.
TEST(UserAgent, EndsWithTheSemanticVersion) {
  config::ClientConfig config = test_config();
  EXPECT_EQ(user_agent(config),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/130.0.0.0 Safari/537.36 Ordavo-Desktop/0.2.15");
  config.version = "1.2.3-beta.1+exp.sha";
  EXPECT_TRUE(user_agent(config).ends_with("Ordavo-Desktop/1.2.3-beta.1+exp.sha"));
}

}  // namespace
}  // namespace ordavo::windows::test
