#pragma once
// Shared set-up of the window tests: a configuration with known service settings, and a fake
// application whose main window carries the start-up decision and page-load callback.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/client_config.h"
#include "lib/windows/error_url.h"
#include "lib/windows/load_state.h"
#include "lib/windows/load_watchdog.h"
#include "lib/windows/navigation_policy.h"
#include "lib/windows/startup_windows.h"
#include "support/fake_shell.h"

namespace ordavo::windows::test {

using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

inline const std::string MAIN = "https://app.ordavo.com/new-web/userlogin";
// What the fake reports for the splash page, and so what ERROR_URL becomes in every test.
inline const std::string SPLASH_PAGE = "ordavo-app://localhost/index.html";
inline const std::string ERROR_PAGE = "ordavo-app://localhost/error.html";

inline const config::ClientConfig& test_config() {
  static const config::ClientConfig config = [] {
    config::ClientConfig c = config::client_config();
    c.app_host = "app.ordavo.com";
    c.service_domains = {"ordavo.com", "ordavo.cn"};
    return c;
  }();
  return config;
}

// A fake application with "splash" and the start-up "main" window wired to one LoadState, as
// create_startup_windows wires them, so tests can reach the state and count watchdog threads.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_error_url(derive_error_url(SPLASH_PAGE));
    ASSERT_TRUE(app.create_window(splash_properties()).ok());
    ASSERT_TRUE(app.create_window(main_properties()).ok());  // the temporary's copies of the state are gone
    holders = state.use_count();
    app.clear_calls();
  }

  // Ends every watchdog thread before the application goes away.
  void TearDown() override {
    state->generation.fetch_add(1);
    settle(watchdogs());  // a thread just started may not sleep yet
    clock().advance(WATCHDOG_INTERVAL);
    EXPECT_TRUE(settle(0)) << "watchdogs left: " << watchdogs();
  }

  shell::WindowProperties main_properties() {
    shell::WindowProperties p;
    p.label = "main";
    p.content = shell::WindowContent::external(MAIN);
    p.visible = false;
    p.on_navigation = [this, s = state](const std::string& target) { return decide_main_navigation(app, s, target); };
    p.on_page_load = [this, s = state](shell::Window& w, shell::PageLoadEvent e) { on_main_page_loaded(app, *s, w, e); };
    return p;
  }

  testing::FakeClock& clock() { return app.fake_clock(); }
  std::shared_ptr<testing::FakeWindow> main() { return app.window("main"); }
  // Watchdog threads alive: each holds one reference to the state.
  long watchdogs() const { return state.use_count() - holders; }

  // Runs what the watchdogs carry to the main thread (their navigations, decided there) until
  // exactly n watchdog threads exist, all of them asleep towards a future time, and nothing is
  // left to run.
  bool settle(long n) {
    auto settled = [&] {
      return app.pending_tasks() == 0 && watchdogs() == n &&
             clock().has_pending_sleepers(static_cast<std::size_t>(n));
    };
    return app.run_until(settled, 10s);
  }

  testing::FakeApp app{test_config()};
  std::shared_ptr<LoadState> state = std::make_shared<LoadState>();
  long holders = 0;
};

}  // namespace ordavo::windows::test
