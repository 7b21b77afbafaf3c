/*
 * Drives the two navigation policies through tables of target addresses. decide_main_navigation
 * serves the start-up window and shares a LoadState, while decide_reopened_navigation uses only a
 * UserActionGate. Each decision returns whether the page may load the address in place. A refused
 * web address may also go to the system browser, which the fake app records as an "open " call, at
 * most once per user action. The main policy also changes the load state: a program navigation to
 * a service page starts a watchdog, and leaving the error page shows the splash and forces one.
 */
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

// Each row is a navigation of the page itself after a click of its own, so the browser may open.
void expect_table(testing::FakeApp& app, const std::function<bool(const Request&)>& decide,
                  std::initializer_list<Row> rows) {
  // Each row gets the next action number, so the once-per-action rule never suppresses a row's
  // browser open and every row is judged alone.
  std::uint64_t action = 0;
  for (const auto& row : rows) {
    app.clear_calls();
    Request request = page_navigation(row.target, Request::Frame::Main);
    request.user_action = ++action;
    EXPECT_EQ(decide(request), row.allowed) << row.target;
    auto opened = app.calls_starting_with("open ");
    EXPECT_EQ(opened.size(), row.opened ? 1u : 0u) << row.target;
    if (row.opened && !opened.empty()) {
      // The opened address is compared with the parsed href, so the browser receives the
      // normalised form rather than the raw text.
      EXPECT_EQ(opened[0], "open " + ordavo::Url::parse(row.target)->href());
    }
  }
}

using NavigationPolicy = MainWindowTest;

// In start-up, http and https addresses on the service domains are allowed, as are the embedded
// scheme, localhost with a port and ordavo.localhost. other.localhost and foreign web hosts go to
// the browser. Other schemes and unparsable text are refused without opening anything.
TEST_F(NavigationPolicy, StartUpDecisionTable) {
  state->main_shown = true;  // no watchdogs for this table
  auto decide = [&](const Request& r) { return decide_main_navigation(app, test_config(), state, r); };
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

// The reopened window allows only the service domains. Local addresses now go to the browser, and
// the embedded scheme is refused outright.
TEST_F(NavigationPolicy, ReopenedDecisionTable) {
  UserActionGate gate;
  auto decide = [&](const Request& r) { return decide_reopened_navigation(app, test_config(), gate, r); };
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
  // The reopened policy has no LoadState, so no watchdog may appear in the shared state.
  EXPECT_EQ(state->generation.load(), 0u);
}

// Frames are the page's own: web frames load in place, other schemes are refused, and nothing of
// a frame reaches the browser or the watch. A navigation whose frame is not known yet proceeds and
// is judged again when its response says which frame it is.
TEST_F(NavigationPolicy, FramesLoadWebAddressesInPlaceAndNeverOpenTheBrowser) {
  struct {
    const char* target;
    Request::Frame frame;
    Request::Phase phase;
    bool allowed;
    bool opened;
  } cases[] = {
      {"https://maps.example/embed", Request::Frame::Sub, Request::Phase::Navigation, true, false},
      {"https://app.ordavo.com/captcha", Request::Frame::Sub, Request::Phase::Navigation, true, false},
      {"weixin://dl/business", Request::Frame::Sub, Request::Phase::Navigation, false, false},
      {"about:blank", Request::Frame::Sub, Request::Phase::Navigation, false, false},
      {"https://maps.example/embed", Request::Frame::Unknown, Request::Phase::Navigation, true, false},
      {"weixin://dl/business", Request::Frame::Unknown, Request::Phase::Navigation, false, false},
      {"https://maps.example/embed", Request::Frame::Sub, Request::Phase::Response, true, false},
      {"https://app.ordavo.com/a", Request::Frame::Main, Request::Phase::Response, true, false},
      {"ordavo-app://localhost/error.html", Request::Frame::Main, Request::Phase::Response, true, false},
      {"https://pay.example/checkout", Request::Frame::Main, Request::Phase::Response, false, true},
  };
  // Each case runs through both policies with the same request, and each must give the same
  // answer.
  std::uint64_t action = 0;
  UserActionGate reopened_gate;
  for (const auto& c : cases) {
    Request request = page_navigation(c.target, c.frame);
    request.phase = c.phase;
    request.user_action = ++action;  // a fresh click each time: only the frame decides
    for (bool reopened : {false, true}) {
      app.clear_calls();
      bool allowed = reopened ? decide_reopened_navigation(app, test_config(), reopened_gate, request)
                              : decide_main_navigation(app, test_config(), state, request);
      EXPECT_EQ(allowed, c.allowed) << c.target << (reopened ? " (reopened)" : "");
      EXPECT_EQ(app.calls_starting_with("open ").size(), c.opened ? 1u : 0u) << c.target;
    }
  }
  EXPECT_EQ(state->generation.load(), 0u) << "no frame started a watch";
  EXPECT_TRUE(app.calls_starting_with("show").empty());
}

// foreign calls go through the fake main window's decide, which supplies the window's current user
// action, so clicks decide whether the browser may open.
TEST_F(NavigationPolicy, TheBrowserOpensOncePerUserAction) {
  auto foreign = [&](Request::Frame frame, bool new_window = false) {
    Request r = page_navigation("https://ads.example/x", frame);
    r.new_window = new_window;
    return main()->decide(r);
  };
  // A script setting location ten times without a click: nothing is opened.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(foreign(Request::Frame::Main));
  EXPECT_TRUE(app.calls_starting_with("open ").empty());
  // One click: one browser tab, however often the page asks.
  main()->click();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(foreign(Request::Frame::Main));
  EXPECT_EQ(app.calls_starting_with("open ").size(), 1u);
  // A new window asked for by the next click opens too; a frame's own navigation never does.
  main()->click();
  EXPECT_TRUE(foreign(Request::Frame::Sub));
  // With a fresh click, the first new-window request opens the browser. The second, under the same
  // click, is refused without opening it, which brings the total to two.
  EXPECT_FALSE(foreign(Request::Frame::Unknown, true));
  EXPECT_FALSE(foreign(Request::Frame::Unknown, true));
  EXPECT_EQ(app.calls_starting_with("open ").size(), 2u);
}

// Only requests flagged by_program that reach a service page start a watchdog. Each one raises the
// generation by one and clears loaded.
TEST_F(NavigationPolicy, OnlyTheProgramsOwnServiceNavigationsStartAWatchdog) {
  Request program = page_navigation("https://app.ordavo.com/a", Request::Frame::Main);
  program.by_program = true;
  EXPECT_TRUE(decide_main_navigation(app, test_config(), state, program));
  EXPECT_EQ(state->generation.load(), 1u);
  state->loaded = true;
  EXPECT_TRUE(decide_main_navigation(app, test_config(), state, program));
  EXPECT_FALSE(state->loaded.load()) << "a new watchdog clears loaded";
  EXPECT_EQ(state->generation.load(), 2u);
  // The page's own navigations, its frames and the error page start none.
  EXPECT_TRUE(main()->decide(page_navigation("https://app.ordavo.com/welcome")));
  EXPECT_TRUE(main()->decide(page_navigation("https://app.ordavo.com/frame", Request::Frame::Sub)));
  EXPECT_TRUE(main()->decide(page_navigation(ERROR_PAGE)));
  EXPECT_EQ(state->generation.load(), 2u);

  // Once the main window has been shown, program navigations are still allowed but no longer start
  // a watchdog or show anything.
  state->main_shown = true;
  EXPECT_TRUE(decide_main_navigation(app, test_config(), state, program));
  EXPECT_EQ(state->generation.load(), 2u);
  EXPECT_TRUE(app.calls_starting_with("show").empty());
}

// When the error page is current, a navigation to the main address is refused. Instead the splash
// is shown and focused, error_shown is cleared, returning is set and a forced watchdog starts.
TEST_F(NavigationPolicy, LeavingTheErrorPageShowsTheSplashAndForcesAWatchdog) {
  state->main_shown = true;
  state->error_shown = true;
  EXPECT_FALSE(main()->decide(page_navigation(MAIN))) << "taken over by the program";
  EXPECT_EQ(app.calls(), (Calls{"show splash", "focus splash"}));
  EXPECT_FALSE(state->error_shown.load());
  EXPECT_TRUE(state->returning.load());
  EXPECT_EQ(state->generation.load(), 1u);
  // The navigation to the waiting page is queued rather than made inside the decision, so it
  // appears only once the clock runs.
  EXPECT_EQ(after(0s), Calls{"navigate main " + SPLASH_PAGE}) << "the waiting page, after the decision";

  // Another service page of the page itself (the service's own redirect) still loads.
  app.clear_calls();
  EXPECT_TRUE(main()->decide(page_navigation("https://app.ordavo.com/new-web/welcome/page")));
  // error_shown was cleared by the first decision, so later service navigations load without any
  // splash calls.
  EXPECT_TRUE(app.calls().empty()) << "only the first decision sees the error page being left";
  EXPECT_EQ(state->generation.load(), 1u);
}

TEST_F(NavigationPolicy, LeavingTheErrorPageWithoutASplashStillForcesAWatchdog) {
  app.destroy_window("splash");
  app.clear_calls();
  state->error_shown = true;
  EXPECT_FALSE(main()->decide(page_navigation(MAIN)));
  // Without a splash the show and focus calls are skipped, but the forced watchdog still starts.
  EXPECT_TRUE(app.calls_starting_with("show").empty());
  EXPECT_EQ(state->generation.load(), 1u);
}

TEST_F(NavigationPolicy, WithoutAWaitingPageTheReturnItselfProceeds) {
  // A LoadState built from an error address alone has no waiting page. The return to the main
  // address is therefore allowed to load itself and nothing is queued, though returning is still
  // set.
  auto bare = std::make_shared<LoadState>(derive_error_url(SPLASH_PAGE));
  bare->error_shown = true;
  EXPECT_TRUE(decide_main_navigation(app, test_config(), bare, page_navigation(MAIN)));
  EXPECT_TRUE(bare->returning.load());
  EXPECT_EQ(after(0s), (Calls{}));
}

}  // namespace
}  // namespace ordavo::windows::test
