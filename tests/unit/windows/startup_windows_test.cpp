/*
 * Tests for creating the start-up windows, reacting to main-window page loads and reopening the
 * main window. They drive a FakeApp that records each shell action as a string and holds watchdog
 * timers on a virtual clock. Most tests create the windows, clear the recorded calls, then feed
 * page-load events, network events or clock advances, and compare the resulting calls and
 * LoadState flags. The PageLoaded cases use MainWindowTest, which wires the main window to a
 * shared LoadState directly.
 */
#include "lib/windows/startup_windows.h"

#include <gtest/gtest.h>

#include "lib/windows/init_script.h"
#include "shell/events.h"
#include "windows_test_support.h"

namespace ordavo::windows::test {
namespace {

// The expected order when the main window comes forward: the splash is hidden before main is shown
// and focused, and activation comes last.
const Calls FORWARD = {"hide splash", "show main", "focus main", "activate"};

class StartupWindows : public ::testing::Test {
 protected:
  testing::FakeApp app;
};

TEST_F(StartupWindows, CreatesTheCentredSplashThenTheHiddenMainWindow) {
  // The 2560x1600 monitor at scale 2.0 is 1280x800 logical, so a 500x384 splash centres at
  // (390,208), which is 780,416 in physical pixels.
  app.set_new_window_monitor(shell::Monitor{{0, 0}, {2560, 1600}, 2.0});
  ASSERT_TRUE(create_startup_windows(app, test_config()).ok());
  EXPECT_EQ(app.calls(),
            (Calls{"create splash", "position splash 780,416", "create main", "listen network://available"}));
  // Creation leaves exactly one timer pending, the watchdog for the main window's first load.
  EXPECT_EQ(app.fake_clock().pending_timers(), 1u) << "the first watchdog";

  const auto& splash = app.window("splash")->properties();
  EXPECT_EQ(splash.content.kind, shell::WindowContent::Kind::Embedded);
  EXPECT_EQ(splash.content.address, "index.html");
  EXPECT_EQ(splash.title, "Ordavo智能升学");
  EXPECT_EQ(splash.inner_size.width, 500);
  EXPECT_EQ(splash.inner_size.height, 384);
  EXPECT_FALSE(splash.resizable || splash.minimizable || splash.maximizable || splash.decorations || splash.shadow);
  EXPECT_TRUE(splash.transparent && splash.always_on_top && splash.visible && splash.closable);
  // Only the main window carries the user agent, the start script and the navigation and load
  // callbacks; the splash gets none of them.
  EXPECT_FALSE(splash.user_agent || splash.document_start_script || splash.on_navigation || splash.on_page_load);

  const auto& main = app.window("main")->properties();
  EXPECT_EQ(main.content.kind, shell::WindowContent::Kind::External);
  EXPECT_EQ(main.content.address, MAIN);
  EXPECT_EQ(main.title, "Ordavo智能升学");
  EXPECT_EQ(main.inner_size.width, 1280);
  EXPECT_EQ(main.inner_size.height, 800);
  ASSERT_TRUE(main.min_inner_size);
  EXPECT_EQ(main.min_inner_size->width, 960);
  EXPECT_EQ(main.min_inner_size->height, 640);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.user_agent, user_agent(test_config()));
  EXPECT_EQ(main.document_start_script, std::string(INIT_SCRIPT));
  EXPECT_TRUE(main.on_navigation && main.on_page_load);
}

TEST_F(StartupWindows, WithoutAMonitorTheSplashStaysWhereTheShellPutIt) {
  // With no monitor set on the fake, no "position splash" call is recorded.
  ASSERT_TRUE(create_startup_windows(app, test_config()).ok());
  EXPECT_EQ(app.calls(), (Calls{"create splash", "create main", "listen network://available"}));
}

TEST_F(StartupWindows, StopsAtTheFirstError) {
  // Failing "main" lets the splash be created, returns the error, and starts neither the watchdog
  // nor the network listener.
  app.fail_window_creation("main", "no main for you");
  auto created = create_startup_windows(app, test_config());
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().display(), "no main for you");
  EXPECT_EQ(app.fake_clock().pending_timers(), 0u) << "no watchdog without a main window";
  EXPECT_TRUE(app.window("splash")) << "what was created stays";

  testing::FakeApp other;
  // When the splash itself fails, creation stops before "create main", so only one call is
  // recorded.
  other.fail_window_creation("splash", "no splash");
  auto failed = create_startup_windows(other, test_config());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "no splash");
  EXPECT_EQ(other.calls(), Calls{"create splash"});
}

TEST_F(StartupWindows, AServicePageFinishingBringsTheMainWindowForward) {
  ASSERT_TRUE(create_startup_windows(app, test_config()).ok());
  auto main = app.window("main");
  app.clear_calls();
  // A Started event does nothing; only a Finished service page brings the window forward.
  main->page_load(shell::PageLoadEvent::Started);
  EXPECT_EQ(app.calls(), Calls{});
  main->page_load(shell::PageLoadEvent::Finished);
  EXPECT_EQ(app.calls(), FORWARD);
  // Later navigations inside the service start no watchdog any more.
  main->navigate("https://app.ordavo.com/other");
  // The count stays at one after a later navigation, so no second watchdog was added.
  EXPECT_EQ(app.fake_clock().pending_timers(), 1u) << "only the first watchdog, about to end";
}

// The watchdog gives up on the error page next to the splash page, and when the desktop reports
// the network back while that page is shown, the main window returns to the service at once.
TEST_F(StartupWindows, TheErrorPageSitsBesideTheSplashPageAndTheNetworkComingBackLeavesIt) {
  ASSERT_TRUE(create_startup_windows(app, test_config()).ok());
  auto main = app.window("main");
  // The network event is ignored while no error page is shown.
  app.emit(shell::NETWORK_AVAILABLE_EVENT, "");
  EXPECT_TRUE(app.calls_starting_with("navigate").empty()) << "no error page shown yet";
  // 45 seconds with no service page loaded lets the watchdog move the main window to the error
  // page.
  app.fake_clock().advance(std::chrono::seconds(45));
  EXPECT_EQ(main->current_url().value(), ERROR_PAGE);
  main->page_load(shell::PageLoadEvent::Finished);

  app.clear_calls();
  app.emit(shell::NETWORK_AVAILABLE_EVENT, "");
  // The fake records the emit itself with its empty payload, hence the trailing space; the main
  // window is sent back to the service and the splash is shown and focused again.
  EXPECT_EQ(app.calls(), (Calls{"emit network://available ", "navigate main " + MAIN, "show splash", "focus splash"}));
  // Through the waiting page (the splash page), so the error page's countdown cannot cancel it.
  app.clear_calls();
  // Advancing by zero runs the timer that is already due: it sends main to the splash page, whose
  // Finished load then sends it on to the service.
  app.fake_clock().advance(std::chrono::seconds(0));
  main->page_load(shell::PageLoadEvent::Finished);
  EXPECT_EQ(app.calls(), (Calls{"navigate main " + SPLASH_PAGE, "navigate main " + MAIN}));
  // The return runs a whole cycle: it ends on the error page 45 seconds later if nothing loads.
  app.clear_calls();
  app.fake_clock().advance(std::chrono::seconds(45));
  EXPECT_EQ(main->current_url().value(), ERROR_PAGE);
}

using PageLoaded = MainWindowTest;

// Each case starts from the same state: hidden, not loaded, error shown, two retries. Only a
// service page clears the error flag and resets retries to zero.
TEST_F(PageLoaded, EffectsOnLoadStateAndWindows) {
  struct {
    const char* name;
    std::optional<std::string> url;  // nothing: the address cannot be read
    shell::PageLoadEvent event;
    bool counts_as_service_page;
    Calls calls;
  } cases[] = {
      {"service page started", MAIN, shell::PageLoadEvent::Started, false, {}},
      {".com page", MAIN, shell::PageLoadEvent::Finished, true, FORWARD},
      {".cn subdomain", "https://x.y.ordavo.cn/a", shell::PageLoadEvent::Finished, true, FORWARD},
      {"error page", ERROR_PAGE + "?from=x", shell::PageLoadEvent::Finished, false, FORWARD},
      {"splash page", SPLASH_PAGE, shell::PageLoadEvent::Finished, false, {}},
      {"foreign page", "https://evilordavo.com/", shell::PageLoadEvent::Finished, false, {}},
      {"unreadable address", std::nullopt, shell::PageLoadEvent::Finished, false, {}},
  };
  for (const auto& c : cases) {
    // Reset on every pass, since one case's effects would otherwise carry into the next.
    state->main_shown = false;
    state->loaded = false;
    state->error_shown = true;
    state->set_retries(2);
    if (c.url) {
      main()->set_url(*c.url);
    } else {
      // With no readable address, the Finished event counts as neither a service page nor the
      // error page, so nothing happens.
      main()->fail_current_url("gone");
    }
    app.clear_calls();
    main()->page_load(c.event);
    EXPECT_EQ(app.calls(), c.calls) << c.name;
    EXPECT_EQ(state->main_shown.load(), c.counts_as_service_page) << c.name;
    EXPECT_EQ(state->loaded.load(), c.counts_as_service_page) << c.name;
    EXPECT_EQ(state->error_shown.load(), !c.counts_as_service_page) << c.name;
    EXPECT_EQ(state->retry_count(), c.counts_as_service_page ? 0u : 2u) << c.name;
  }
}

// Activation is repeated for each finished service page, not just the first one.
TEST_F(PageLoaded, EveryLaterServicePageActivatesAgain) {
  main()->set_url(MAIN);
  main()->page_load(shell::PageLoadEvent::Finished);
  main()->set_url("https://app.ordavo.com/new-web/welcome/page");
  main()->page_load(shell::PageLoadEvent::Finished);
  EXPECT_EQ(app.calls_starting_with("activate").size(), 2u);
  EXPECT_TRUE(state->main_shown.load());
}

// An existing hidden main window is shown, unminimized and focused, and no second one is created.
TEST(ReopenMainWindow, FocusesAnExistingMainWindow) {
  testing::FakeApp app;
  shell::WindowProperties hidden;
  hidden.label = "main";
  hidden.visible = false;
  ASSERT_TRUE(app.create_window(hidden).ok());
  app.clear_calls();
  reopen_main_window(app, test_config());
  EXPECT_EQ(app.calls(), (Calls{"show main", "unminimize main", "focus main"}));
}

TEST(ReopenMainWindow, RebuildsAVisibleMainWindowWithoutSplashOrWatchdog) {
  testing::FakeApp app;
  // With no main window, only a visible main is created: no splash, no watchdog and no page-load
  // callback.
  reopen_main_window(app, test_config());
  EXPECT_EQ(app.calls(), Calls{"create main"});
  EXPECT_EQ(app.fake_clock().pending_timers(), 0u);
  auto main = app.window("main");
  ASSERT_TRUE(main);
  const auto& p = main->properties();
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.content.address, MAIN);
  EXPECT_EQ(p.inner_size.width, 1280);
  ASSERT_TRUE(p.min_inner_size);
  EXPECT_EQ(p.min_inner_size->height, 640);
  EXPECT_EQ(p.user_agent, user_agent(test_config()));
  EXPECT_EQ(p.document_start_script, std::string(INIT_SCRIPT));
  EXPECT_FALSE(p.on_page_load);
  // Its decision is the reopened one: no embedded pages, localhost goes to the browser.
  EXPECT_FALSE(main->decide("ordavo-app://localhost/error.html"));
  main->click();
  // After the click, the localhost address is refused in the window and recorded as a single
  // "open" call instead.
  EXPECT_FALSE(main->decide("http://localhost:8080/"));
  EXPECT_EQ(app.calls_starting_with("open "), Calls{"open http://localhost:8080/"});
  EXPECT_TRUE(main->decide(MAIN));
}

}  // namespace
}  // namespace ordavo::windows::test
