#include "lib/windows/load_watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "windows_test_support.h"

namespace ordavo::windows::test {
namespace {

const Calls RETRY = {"navigate main " + MAIN};
const Calls GIVE_UP = {"navigate main " + ERROR_PAGE, "show main", "focus main", "hide splash"};
const Calls FORWARD = {"hide splash", "show main", "focus main", "activate"};

using LoadWatchdog = MainWindowTest;

TEST_F(LoadWatchdog, RetriesTwiceThenShowsTheErrorPageAt45Seconds) {
  start_load_watchdog(state, app, test_config(), false);
  // Each retry is the program's navigation to a service address: it starts a newer watchdog.
  EXPECT_EQ(after(15s), RETRY);
  EXPECT_EQ(state->retry_count(), 1u);
  EXPECT_EQ(after(15s), RETRY);
  EXPECT_EQ(state->retry_count(), 2u) << "retries count across generations";
  EXPECT_EQ(state->generation.load(), 3u);
  EXPECT_EQ(after(14s), Calls{});
  EXPECT_EQ(after(1s), GIVE_UP);
  EXPECT_TRUE(state->error_shown.load());
  EXPECT_EQ(state->retry_count(), 0u);
  EXPECT_EQ(main()->current_url().value(), ERROR_PAGE);
  // Exactly once per cycle: nothing is left running.
  EXPECT_EQ(after(60s), Calls{});
  EXPECT_EQ(clock().pending_timers(), 0u);
}

TEST_F(LoadWatchdog, AServicePageAfter20SecondsEndsTheWatchAfterOneRetry) {
  start_load_watchdog(state, app, test_config(), false);
  EXPECT_EQ(after(15s), RETRY);
  clock().advance(5s);
  main()->page_load(shell::PageLoadEvent::Finished);
  EXPECT_EQ(state->retry_count(), 0u);
  EXPECT_TRUE(state->loaded.load());
  EXPECT_EQ(after(10s), Calls{});
  EXPECT_EQ(clock().pending_timers(), 0u) << "both watchdogs ended at their next check";
  // A page that never finishes after this no longer leads to the error page.
  main()->navigate("https://app.ordavo.com/slow");
  EXPECT_TRUE(main()->decide(page_navigation("https://app.ordavo.com/other")));
  EXPECT_EQ(state->generation.load(), 2u);
  EXPECT_EQ(after(60s), Calls{});
}

// The error page repeats its return every second while it is still the current document, and each
// request cancels the load still pending: it is left for the waiting page at once, and a repeat
// that still comes is refused.
TEST_F(LoadWatchdog, TheReturnLeavesTheErrorPageAndRepeatsNeitherRestartTheWatchNorReplaceTheLoad) {
  state->error_shown = true;
  main()->set_url(ERROR_PAGE);
  leave_error_page();
  EXPECT_TRUE(splash_visible());
  EXPECT_EQ(state->generation.load(), 2u) << "the forced watchdog, then the program's load";

  auto repeat_each_second_for = [&](int seconds) {
    Calls seen;
    for (int i = 0; i < seconds; ++i) {
      auto calls = after(1s);
      seen.insert(seen.end(), calls.begin(), calls.end());
      if (calls.empty()) {
        EXPECT_FALSE(main()->decide(page_navigation(MAIN))) << "a repeat was let through";
      }
    }
    return seen;
  };
  // The cycle the return started runs like any watch: two retries, then the error page.
  EXPECT_EQ(repeat_each_second_for(15), RETRY);
  EXPECT_EQ(state->generation.load(), 3u) << "only the program's retry started a newer watchdog";
  EXPECT_EQ(repeat_each_second_for(15), RETRY);
  EXPECT_EQ(repeat_each_second_for(15), GIVE_UP);
  EXPECT_FALSE(state->returning.load());

  // The newly loaded error page's return starts the next cycle.
  main()->page_load(shell::PageLoadEvent::Finished);
  app.clear_calls();
  leave_error_page();
  EXPECT_TRUE(splash_visible());
}

TEST_F(LoadWatchdog, AServiceAnsweringAfterThreeSecondsIsReachedFromTheErrorPage) {
  state->error_shown = true;
  main()->set_url(ERROR_PAGE);
  leave_error_page();
  for (int i = 0; i < 2; ++i) {
    clock().advance(1s);
    EXPECT_FALSE(main()->decide(page_navigation(MAIN))) << "the pending load would start again";
  }
  clock().advance(1s);
  main()->set_url(MAIN);
  app.clear_calls();
  main()->page_load(shell::PageLoadEvent::Finished);
  EXPECT_EQ(app.calls(), FORWARD);
  EXPECT_FALSE(state->returning.load());
  EXPECT_EQ(after(60s), Calls{});
  EXPECT_EQ(clock().pending_timers(), 0u);
}

// Five minutes of outage, second by second: the error page's script and the engine's failing loads
// played on the virtual clock. The splash and the error page take turns for as long as it lasts.
TEST_F(LoadWatchdog, TheCycleRunsAgainForAsLongAsTheOutageLasts) {
  start_load_watchdog(state, app, test_config(), false);  // the first load
  int error_loaded_at = -1;                               // while the error page is the current document
  int splash_run = 0, longest_splash_run = 0, error_pages = 0;
  std::vector<int> returns;
  auto contains = [](const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  };
  for (int t = 1; t <= 300; ++t) {
    if (contains(after(1s), "navigate main " + ERROR_PAGE)) {
      main()->page_load(shell::PageLoadEvent::Finished);
      error_loaded_at = t;
      ++error_pages;
    } else if (error_loaded_at >= 0 && t - error_loaded_at >= 30) {
      (void)main()->decide(page_navigation(MAIN));  // the countdown's return
      if (contains(after(0s), "navigate main " + SPLASH_PAGE)) {
        main()->page_load(shell::PageLoadEvent::Finished);  // the waiting page; the service fails at once
        error_loaded_at = -1;
        returns.push_back(t);
      }
    }
    splash_run = splash_visible() ? splash_run + 1 : 0;
    longest_splash_run = std::max(longest_splash_run, splash_run);
  }
  EXPECT_EQ(error_pages, 4) << "error pages at 45, 120, 195 and 270 seconds";
  EXPECT_EQ(returns, (std::vector<int>{75, 150, 225, 300})) << "one return per error page, 30 s after it";
  EXPECT_LE(longest_splash_run, 45);
  EXPECT_TRUE(splash_visible()) << "the fifth cycle has begun";
}

TEST_F(LoadWatchdog, CountsARetryEvenWithoutAMainWindow) {
  app.destroy_window("main");
  app.clear_calls();
  start_load_watchdog(state, app, test_config(), false);
  // Without the window no navigation starts a newer watchdog: this one goes on by itself.
  EXPECT_EQ(after(15s), Calls{});
  EXPECT_EQ(state->retry_count(), 1u);
  EXPECT_EQ(after(15s), Calls{});
  EXPECT_EQ(after(15s), Calls{"hide splash"});
  EXPECT_TRUE(state->error_shown.load());
}

TEST_F(LoadWatchdog, NotStartedOnceAServicePageWasShownUnlessForced) {
  state->main_shown = true;
  start_load_watchdog(state, app, test_config(), false);
  EXPECT_EQ(state->generation.load(), 0u);
  EXPECT_EQ(clock().pending_timers(), 0u);
  state->loaded = true;
  start_load_watchdog(state, app, test_config(), true);
  EXPECT_EQ(state->generation.load(), 1u);
  EXPECT_FALSE(state->loaded.load());
  EXPECT_EQ(clock().pending_timers(), 1u);
}

TEST(LoadWatchdogWithoutErrorUrl, ShowsTheMainWindowWithoutNavigating) {
  testing::FakeApp app;
  ASSERT_TRUE(app.create_window(splash_properties()).ok());
  shell::WindowProperties p;
  p.label = "main";
  ASSERT_TRUE(app.create_window(p).ok());
  auto state = std::make_shared<LoadState>();
  state->set_retries(MAX_RETRIES);
  app.clear_calls();
  start_load_watchdog(state, app, test_config(), false);
  app.fake_clock().advance(WATCHDOG_INTERVAL);
  EXPECT_EQ(app.calls(), (Calls{"show main", "focus main", "hide splash"}));
}

}  // namespace
}  // namespace ordavo::windows::test
