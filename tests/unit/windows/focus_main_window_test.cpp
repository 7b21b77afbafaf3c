/*
 * Checks that focus_main_window acts only on the window labelled "main" and calls show, unminimize
 * and focus in that order, read from the fake shell's recorded calls.
 */
#include "lib/windows/focus_main_window.h"

#include <gtest/gtest.h>

#include "config/client_config.h"
#include "support/fake_shell.h"
#include "support/window_properties.h"

namespace ordavo::windows {
namespace {

using Calls = std::vector<std::string>;

TEST(FocusMainWindow, ShowsUnminimisesAndFocusesInThatOrder) {
  testing::FakeApp app;
  ASSERT_TRUE(app.create_window(testing::window_named("splash")).ok());
  ASSERT_TRUE(app.create_window(testing::window_named("main", false)).ok());
  // Clearing drops the calls made while creating the windows, so only focus_main_window's own
  // calls are compared, and the splash receives none.
  app.clear_calls();
  focus_main_window(app);
  EXPECT_EQ(app.calls(), (Calls{"show main", "unminimize main", "focus main"}));
}

TEST(FocusMainWindow, DoesNothingWithoutAMainWindow) {
  testing::FakeApp app;
  ASSERT_TRUE(app.create_window(testing::window_named("splash")).ok());
  app.clear_calls();
  // With only a splash present, nothing may be recorded at all, not even on the splash.
  focus_main_window(app);
  EXPECT_TRUE(app.calls().empty());
}

}  // namespace
}  // namespace ordavo::windows
