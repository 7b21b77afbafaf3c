#include "lib/windows/load_watchdog.h"

#include <gtest/gtest.h>

#include "windows_test_support.h"

namespace ordavo::windows::test {
namespace {

const Calls RETRY = {"navigate main " + MAIN};
const Calls GIVE_UP = {"navigate main " + ERROR_PAGE, "show main", "focus main", "hide splash"};

class LoadWatchdog : public MainWindowTest {
 protected:
  // Advances virtual time and returns what the watchdogs did meanwhile.
  Calls after(std::chrono::seconds seconds, long watchdogs_left) {
    app.clear_calls();
    clock().advance(seconds);
    EXPECT_TRUE(settle(watchdogs_left));
    return app.calls();
  }
};

TEST_F(LoadWatchdog, RetriesTwiceThenShowsTheErrorPageAt45Seconds) {
  start_load_watchdog(state, app, false);
  ASSERT_TRUE(settle(1));
  // Each retry is a service navigation: it starts a newer watchdog and the older one ends.
  EXPECT_EQ(after(15s, 2), RETRY);
  EXPECT_EQ(state->retry_count(), 1u);
  EXPECT_EQ(after(15s, 2), RETRY);
  EXPECT_EQ(state->retry_count(), 2u) << "retries count across generations";
  EXPECT_EQ(state->generation.load(), 3u);
  EXPECT_EQ(after(14s, 2), Calls{});
  EXPECT_EQ(after(1s, 0), GIVE_UP);
  EXPECT_TRUE(state->error_shown.load());
  EXPECT_EQ(state->retry_count(), 0u);
  EXPECT_EQ(main()->current_url().value(), ERROR_PAGE);
  // Exactly once per cycle: nothing is left running.
  EXPECT_EQ(after(60s, 0), Calls{});
}

TEST_F(LoadWatchdog, TheErrorPagesReturnRunsTheWholeCycleAgain) {
  start_load_watchdog(state, app, false);
  ASSERT_TRUE(settle(1));
  after(15s, 2);
  after(15s, 2);
  ASSERT_EQ(after(15s, 0), GIVE_UP);
  main()->page_load(shell::PageLoadEvent::Finished);  // the error page has loaded

  app.clear_calls();
  main()->navigate(MAIN);  // the countdown's replace(), as the web view would ask
  EXPECT_EQ(app.calls(), (Calls{"navigate main " + MAIN, "show splash", "focus splash"}));
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(after(15s, 2), RETRY);
  EXPECT_EQ(after(15s, 2), RETRY);
  EXPECT_EQ(after(15s, 0), GIVE_UP);
}

TEST_F(LoadWatchdog, AServicePageAfter20SecondsEndsTheWatchAfterOneRetry) {
  start_load_watchdog(state, app, false);
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(after(15s, 2), RETRY);
  clock().advance(5s);
  main()->page_load(shell::PageLoadEvent::Finished);
  EXPECT_EQ(state->retry_count(), 0u);
  EXPECT_TRUE(state->loaded.load());
  EXPECT_EQ(after(10s, 0), Calls{}) << "both watchdogs end at their next check";
  // A page that never finishes after this no longer leads to the error page.
  main()->navigate("https://app.ordavo.com/slow");
  EXPECT_EQ(state->generation.load(), 2u);
  EXPECT_EQ(after(60s, 0), Calls{});
}

TEST_F(LoadWatchdog, CountsARetryEvenWithoutAMainWindow) {
  app.destroy_window("main");
  holders = state.use_count();
  app.clear_calls();
  start_load_watchdog(state, app, false);
  ASSERT_TRUE(settle(1));
  // Without the window no navigation starts a newer watchdog: this one goes on by itself.
  EXPECT_EQ(after(15s, 1), Calls{});
  EXPECT_EQ(state->retry_count(), 1u);
  EXPECT_EQ(after(15s, 1), Calls{});
  EXPECT_EQ(after(15s, 0), Calls{"hide splash"});
  EXPECT_TRUE(state->error_shown.load());
}

TEST_F(LoadWatchdog, NotStartedOnceAServicePageWasShownUnlessForced) {
  state->main_shown = true;
  start_load_watchdog(state, app, false);
  EXPECT_EQ(state->generation.load(), 0u);
  EXPECT_EQ(watchdogs(), 0);
  state->loaded = true;
  start_load_watchdog(state, app, true);
  EXPECT_EQ(state->generation.load(), 1u);
  EXPECT_FALSE(state->loaded.load());
  EXPECT_TRUE(settle(1));
}

// With ERROR_URL never set, giving up shows the main window where it is.
bool gives_up_without_error_url() {
  testing::FakeApp app(test_config());
  (void)app.create_window(splash_properties());
  shell::WindowProperties p;
  p.label = "main";
  (void)app.create_window(p);
  auto state = std::make_shared<LoadState>();
  state->set_retries(MAX_RETRIES);
  app.clear_calls();
  start_load_watchdog(state, app, false);
  app.fake_clock().wait_for_pending_sleepers(1);
  app.fake_clock().advance(WATCHDOG_INTERVAL);
  while (state.use_count() > 1) std::this_thread::yield();
  return !error_url() && app.calls() == Calls{"show main", "focus main", "hide splash"};
}

// Runs in a fresh process (the threadsafe death-test style re-executes this test alone), where
// nothing has set ERROR_URL yet.
TEST(LoadWatchdogWithoutErrorUrl, ShowsTheMainWindowWithoutNavigating) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(gives_up_without_error_url() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ordavo::windows::test
