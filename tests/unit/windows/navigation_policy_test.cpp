#include "lib/windows/navigation_policy.h"

#include <gtest/gtest.h>

#include "core/url.h"
#include "windows_test_support.h"

namespace ordavo::windows::test {
namespace {

struct Row {
  const char* target;
  bool allowed;
  bool opened;  // handed to the system browser
};

void expect_table(testing::FakeApp& app, const std::function<bool(const std::string&)>& decide,
                  std::initializer_list<Row> rows) {
  for (const auto& row : rows) {
    app.clear_calls();
    EXPECT_EQ(decide(row.target), row.allowed) << row.target;
    auto opened = app.calls_starting_with("open ");
    EXPECT_EQ(opened.size(), row.opened ? 1u : 0u) << row.target;
    if (row.opened && !opened.empty()) {
      EXPECT_EQ(opened[0], "open " + ordavo::Url::parse(row.target)->href());
    }
  }
}

using NavigationPolicy = MainWindowTest;

TEST_F(NavigationPolicy, StartUpDecisionTable) {
  state->main_shown = true;  // no watchdog threads for this table
  auto decide = [&](const std::string& t) { return decide_main_navigation(app, state, t); };
  expect_table(app, decide,
               {
                   {"https://ordavo.com/", true, false},
                   {"http://ordavo.com/x", true, false},
                   {"https://a.b.c.ordavo.com/deep", true, false},
                   {"http://x.ordavo.cn/", true, false},
                   {"https://ordavo.cn/?q=1#f", true, false},
                   {"https://evilordavo.com/", false, true},
                   {"http://example.org/page?x=1", false, true},
                   {"ftp://ordavo.com/file", false, false},
                   {"mailto:someone@ordavo.com", false, false},
                   {"about:blank", false, false},
                   {"data:text/html,<p>x</p>", false, false},
                   {"javascript:alert(1)", false, false},
                   {"blob:https://ordavo.com/1234", false, false},
                   {"file:///etc/passwd", false, false},
                   {"tel:+8610", false, false},
                   {"ordavo-app://localhost/error.html", true, false},
                   {"ordavo-app://ordavo.localhost/index.html", true, false},
                   {"http://localhost:8080/", true, false},
                   {"https://ordavo.localhost/", true, false},
                   {"http://other.localhost/", false, true},
                   {"not a url", false, false},
               });
}

TEST_F(NavigationPolicy, ReopenedDecisionTable) {
  auto decide = [&](const std::string& t) { return decide_reopened_navigation(app, t); };
  expect_table(app, decide,
               {
                   {"https://ordavo.com/", true, false},
                   {"http://a.b.ordavo.cn/", true, false},
                   {"https://evilordavo.com/", false, true},
                   {"http://localhost:8080/", false, true},
                   {"ordavo-app://localhost/error.html", false, false},
                   {"ftp://ordavo.com/", false, false},
                   {"mailto:a@b.c", false, false},
                   {"about:blank", false, false},
                   {"data:,x", false, false},
               });
  EXPECT_EQ(state->generation.load(), 0u);
}

TEST_F(NavigationPolicy, ServiceNavigationStartsAWatchdogOnlyBeforeTheFirstServicePage) {
  EXPECT_TRUE(decide_main_navigation(app, state, "https://app.ordavo.com/a"));
  EXPECT_EQ(state->generation.load(), 1u);
  EXPECT_TRUE(settle(1));
  state->loaded = true;
  EXPECT_TRUE(decide_main_navigation(app, state, "https://app.ordavo.com/b"));
  EXPECT_FALSE(state->loaded.load()) << "a new watchdog clears loaded";
  EXPECT_EQ(state->generation.load(), 2u);
  EXPECT_TRUE(decide_main_navigation(app, state, "ordavo-app://localhost/error.html"));
  EXPECT_EQ(state->generation.load(), 2u) << "the error page starts no watchdog";

  state->main_shown = true;
  EXPECT_TRUE(decide_main_navigation(app, state, "https://app.ordavo.com/c"));
  EXPECT_EQ(state->generation.load(), 2u);
  EXPECT_TRUE(app.calls_starting_with("show").empty());
}

TEST_F(NavigationPolicy, LeavingTheErrorPageShowsTheSplashAndForcesAWatchdog) {
  state->main_shown = true;
  state->error_shown = true;
  EXPECT_TRUE(decide_main_navigation(app, state, MAIN));
  EXPECT_EQ(app.calls(), (Calls{"show splash", "focus splash"}));
  EXPECT_FALSE(state->error_shown.load());
  EXPECT_EQ(state->generation.load(), 1u);
  EXPECT_TRUE(settle(1));

  app.clear_calls();
  EXPECT_TRUE(decide_main_navigation(app, state, MAIN));
  EXPECT_TRUE(app.calls().empty()) << "only the first decision sees the error page being left";
  EXPECT_EQ(state->generation.load(), 1u);
}

TEST_F(NavigationPolicy, LeavingTheErrorPageWithoutASplashStillForcesAWatchdog) {
  app.destroy_window("splash");
  app.clear_calls();
  state->error_shown = true;
  EXPECT_TRUE(decide_main_navigation(app, state, MAIN));
  EXPECT_TRUE(app.calls_starting_with("show").empty());
  EXPECT_EQ(state->generation.load(), 1u);
}

}  // namespace
}  // namespace ordavo::windows::test
