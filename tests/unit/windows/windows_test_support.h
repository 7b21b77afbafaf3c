#pragma once
// Shared set-up of the window tests: a configuration with known service settings, and a fake
// application whose main window carries the start-up decision and page-load callback.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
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
using Request = shell::NavigationRequest;
using namespace std::chrono_literals;

inline const std::string MAIN = "https://app.ordavo.com/new-web/userlogin";
// What the fake reports for the splash page, and so what ERROR_URL becomes.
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

// A navigation the page itself asks for (a script, a link), as WebKitGTK reports it: the frame is
// not known yet.
inline Request page_navigation(std::string target, Request::Frame frame = Request::Frame::Unknown) {
  Request r;
  r.target = std::move(target);
  r.frame = frame;
  return r;
}

// A fake application with "splash" and the start-up "main" window wired to one LoadState, as
// create_startup_windows wires them. Watchdogs are timers on the virtual clock.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.create_window(splash_properties()).ok());
    ASSERT_TRUE(app.create_window(main_properties()).ok());
    app.clear_calls();
  }

  shell::WindowProperties main_properties() {
    shell::WindowProperties p;
    p.label = "main";
    p.content = shell::WindowContent::external(MAIN);
    p.visible = false;
    p.on_navigation = [this, s = state](const Request& r) { return decide_main_navigation(app, test_config(), s, r); };
    p.on_page_load = [this, s = state](shell::Window& w, shell::PageLoadEvent e) {
      on_main_page_loaded(app, test_config(), *s, w, e);
    };
    return p;
  }

  testing::FakeClock& clock() { return app.fake_clock(); }
  std::shared_ptr<testing::FakeWindow> main() { return app.window("main"); }
  bool splash_visible() { return app.window("splash")->window_state().visible; }

  // The error page's return, as its countdown or its button asks for it: taken over, the main
  // window goes to the waiting page, and once that has loaded, to the service.
  void leave_error_page() {
    EXPECT_FALSE(main()->decide(page_navigation(MAIN))) << "the error page was not left for the waiting page";
    EXPECT_EQ(after(0s), Calls{"navigate main " + SPLASH_PAGE});
    app.clear_calls();
    main()->page_load(shell::PageLoadEvent::Finished);
    EXPECT_EQ(app.calls(), Calls{"navigate main " + MAIN});
  }

  // Advances virtual time and returns what the watchdogs did meanwhile.
  Calls after(std::chrono::seconds seconds) {
    app.clear_calls();
    clock().advance(seconds);
    return app.calls();
  }

  testing::FakeApp app;
  std::shared_ptr<LoadState> state = std::make_shared<LoadState>(derive_error_url(SPLASH_PAGE), SPLASH_PAGE);
};

}  // namespace ordavo::windows::test
