// The error page in the real engine: its counter, its button and its return to MAIN_URL.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "embedded_pages.h"
#include "support/engine/intercepting_proxy.h"

namespace ordavo::test {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

TEST(ErrorPage, CountsDownFromThirtyAndItsButtonAsksForMainUrl) {
  PageHarness page({.width = 1280,
                    .height = 800,
                    .embedded_pages = embedded_pages(),
                    .decide_navigation = [](const NavigationRequest& r) { return r.uri != main_url(); }});
  ASSERT_TRUE(page.load(embedded_origin() + "error.html"));
  EXPECT_EQ(*page.evaluate("document.title"), "\"加载失败\"");
  EXPECT_EQ(text_of(page, "count"), "\"30\"");
  EXPECT_EQ(*page.evaluate("document.querySelector('.auto').textContent"), "\"将在 30 秒后自动重试\"");
  EXPECT_TRUE(page.wait_until([&] { return text_of(page, "count") == "\"29\""; }, 5s));

  EXPECT_EQ(*page.evaluate("document.querySelector('a.btn').href"), "\"" + main_url() + "\"");
  ASSERT_TRUE(page.evaluate("document.querySelector('a.btn').click(); true").ok());
  ASSERT_TRUE(
      page.wait_until([&] { return !page.navigations().empty() && page.navigations().back().uri == main_url(); }, 3s));
  EXPECT_EQ(page.navigations().back().type, "link-clicked");
  EXPECT_EQ(page.current_uri(), embedded_origin() + "error.html");  // refused, so the page stays
}

// Takes the page's own 30 seconds: the timer is the page's, and faking its clock would test
// something else.
TEST(ErrorPageCountdown, ReplacesItselfWithMainUrlAfterThirtySecondsAndRepeatsWhileCurrent) {
  InterceptingProxy service([](const ProxiedRequest&) {
    return ProxiedReply{200, "text/html; charset=utf-8", "<!DOCTYPE html><title>login</title>"};
  });
  ASSERT_FALSE(service.url().empty()) << service.error();
  std::vector<Clock::time_point> asked;
  PageHarness page({.width = 1280,
                    .height = 800,
                    .embedded_pages = embedded_pages(),
                    .decide_navigation =
                        [&](const NavigationRequest& r) {
                          if (r.uri != main_url()) return true;
                          asked.push_back(Clock::now());
                          return asked.size() >= 3;  // refuse twice, as if still pending, then let it go
                        },
                    .http_proxy = service.url(),
                    .ignore_tls_errors = true});
  ASSERT_TRUE(page.load(embedded_origin() + "error.html"));
  const auto loaded = Clock::now();
  EXPECT_EQ(page.history(), std::vector<std::string>{embedded_origin() + "error.html"});

  ASSERT_TRUE(page.wait_until([&] { return asked.size() >= 1; }, 40s));
  const double first = seconds_between(loaded, asked[0]);
  EXPECT_GT(first, 28.5);
  EXPECT_LT(first, 32.0);
  EXPECT_EQ(text_of(page, "count"), "\"1\"");
  EXPECT_EQ(page.navigations().back().type, "other");
  EXPECT_FALSE(page.navigations().back().user_gesture);

  // Still the current document: each further tick asks again, the counter stays at 1.
  ASSERT_TRUE(page.wait_until([&] { return asked.size() >= 2; }, 5s));
  EXPECT_NEAR(seconds_between(asked[0], asked[1]), 1.0, 0.5);
  EXPECT_EQ(text_of(page, "count"), "\"1\"");
  EXPECT_EQ(page.current_uri(), embedded_origin() + "error.html");

  // The third request goes ahead and the service's page replaces the error page in the history.
  ASSERT_TRUE(page.wait_until([&] { return asked.size() >= 3; }, 5s));
  ASSERT_TRUE(page.wait_for_script("document.title === 'login'", 10s));
  EXPECT_EQ(page.current_uri(), main_url());
  EXPECT_EQ(page.history(), std::vector<std::string>{main_url()});
  ASSERT_FALSE(service.requests().empty());
  EXPECT_EQ(service.requests().front().url, main_url());
}

}  // namespace
}  // namespace ordavo::test
