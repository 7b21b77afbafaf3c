/*
 * Tests setup_app against a fake shell with substitute steps that record each call in the app's
 * log. The fixture points TMPDIR at a scratch directory before the app is built, so the
 * running-version marker lands there. Update checks run on a thread of their own, so they are
 * recorded under a mutex and signalled through a condition variable. Tests wait on that with a
 * ten-second limit. The fake virtual clock's timers decide when the start-up check runs.
 */
#include "lib/app/setup_app.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "config/client_config.h"
#include "core/files.h"
#include "support/error_lines.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace ordavo::app {
namespace {

using ordavo::testing::FakeApp;
using ordavo::testing::FakeBackend;
using ordavo::testing::ScopedEnv;
using ordavo::testing::TempDir;
using namespace std::chrono_literals;

class SetupAppTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order (dir, tmp, app), so the directory exists before TMPDIR
  // names it, and TMPDIR is set before the app is built.
  SetupAppTest() : tmp("TMPDIR", dir.path().c_str()), app(dir.path()) {}

  // Only tests that drive the checks to their end start them: a check thread left asleep on the
  // virtual clock would outlive the fixture.
  SetupSteps steps(bool with_checks = false) {
    SetupSteps s;
    // Records "deep links" so call-order tests see this step.
    s.listen_for_deep_links = [](shell::App& a) { static_cast<FakeApp&>(a).record("deep links"); };
    s.create_startup_windows = [this](shell::App& a) -> Result<void> {
      static_cast<FakeApp&>(a).record("startup windows");
      // Tests set windows_result before calling setup_app to make this step fail.
      return windows_result;
    };
    if (!with_checks) return s;
    // startup is true only for the timer-driven check; the stop token goes unused here.
    s.check_for_updates = [this](shell::App&, bool startup, std::stop_token) -> Result<void> {
      std::lock_guard lock(mutex);
      checks.push_back(startup);
      changed.notify_all();
      return check_result;
    };
    return s;
  }

  // Returns false if fewer than n checks arrive within ten seconds, so a missing check fails the
  // test instead of hanging it.
  bool wait_for_checks(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return checks.size() >= n; });
  }

  TempDir dir;
  ScopedEnv tmp;
  FakeApp app;
  Result<void> windows_result = success();
  Result<void> check_result = success();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> checks;
};

TEST_F(SetupAppTest, RunsItsStepsInOrder) {
  ASSERT_TRUE(setup_app(app, config::client_config(), steps()));
  // Without check_for_updates, no start-up timer is scheduled.
  EXPECT_EQ(app.fake_clock().pending_timers(), 0u);  // no check configured, no start-up timer
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"deep links", "startup windows", "set menu", "set menu handler"}));
  // The marker file in the TMPDIR directory holds the configured version.
  EXPECT_EQ(*read_file(dir / "ordavo-running-version.txt"), "0.2.15");
}

TEST_F(SetupAppTest, InstallsTheStandardMenuFollowedByHelpInChinese) {
  ASSERT_TRUE(setup_app(app, config::client_config(), steps()));
  auto menu = app.menu();
  ASSERT_TRUE(menu);
  std::vector<std::string> titles;
  for (const auto& s : menu->submenus) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Ordavo智能升学", "File", "Edit", "View", "Window", "Help", "帮助"}));
  EXPECT_TRUE(menu->submenus[5].items.empty());
  const auto& help = menu->submenus.back();
  EXPECT_TRUE(help.enabled);
  ASSERT_EQ(help.items.size(), 1u);
  EXPECT_EQ(help.items[0].kind, shell::MenuItem::Kind::Custom);
  EXPECT_EQ(help.items[0].id, "check-updates");
  EXPECT_EQ(help.items[0].text, "检查更新\u2026");
  EXPECT_TRUE(help.items[0].enabled);
  EXPECT_TRUE(help.items[0].accelerator.empty());
  std::vector<std::size_t> counts;
  for (const auto& s : menu->submenus) counts.push_back(s.items.size());
  // Item counts per submenu, in title order: the standard Help menu stays empty and the Chinese
  // help menu holds only the check item.
  EXPECT_EQ(counts, (std::vector<std::size_t>{8, 1, 7, 1, 4, 0, 1}));
}

TEST_F(SetupAppTest, FailuresOfWindowsOrMenuEndSetupWithTheirError) {
  windows_result = Error("no display");
  auto failed = setup_app(app, config::client_config(), steps());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "no display");
  // A window failure stops setup before the menu is set.
  EXPECT_TRUE(app.calls_starting_with("set menu").empty());

  FakeApp other(dir.path());
  other.fail_menu("menu refused");
  windows_result = success();
  auto menu_failed = setup_app(other, config::client_config(), steps());
  ASSERT_FALSE(menu_failed);
  EXPECT_EQ(menu_failed.error().display(), "menu refused");

  FakeApp third(dir.path());
  FakeBackend backend(third);
  shell::AppDefinition definition;
  windows_result = Error("window refused");
  definition.setup = [this](shell::App& a) { return setup_app(a, config::client_config(), steps()); };
  ASSERT_TRUE(backend.build(std::move(definition)));
  // Through the backend, a setup error makes run return 1 and becomes the fatal message after the
  // "Failed to setup app: " prefix.
  EXPECT_EQ(backend.run({}), 1);
  EXPECT_EQ(backend.fatal_message(), "Failed to setup app: window refused");
}

TEST_F(SetupAppTest, StartupCheckWaitsThreeSecondsWhileMenuChecksRunAtOnce) {
  ASSERT_TRUE(setup_app(app, config::client_config(), steps(true)));
  // Right after setup, the start-up check is a pending timer.
  EXPECT_EQ(app.fake_clock().pending_timers(), 1u);
  app.activate_menu_item("check-updates");
  app.activate_menu_item("check-updates");
  // An unrelated menu id starts no check, so only two arrive, both with startup false.
  app.activate_menu_item("something-else");
  ASSERT_TRUE(wait_for_checks(2));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(checks, (std::vector<bool>{false, false}));
  }
  // At 2999 ms the timer is still pending; the extra 1 ms reaches three seconds and fires it.
  app.fake_clock().advance(2999ms);
  EXPECT_EQ(app.fake_clock().pending_timers(), 1u);
  app.fake_clock().advance(1ms);
  ASSERT_TRUE(wait_for_checks(3));
  // Zero sleepers shows the delay is a timer, not a thread blocked on the clock.
  EXPECT_EQ(app.fake_clock().sleepers(), 0u) << "no thread sleeps for the delay";
  std::lock_guard lock(mutex);
  EXPECT_EQ(checks, (std::vector<bool>{false, false, true}));
}

TEST_F(SetupAppTest, FailedChecksWriteOneUpdaterLineEach) {
  check_result = Error("relative URL without a base");
  ordavo::testing::ErrorLines err;
  ASSERT_TRUE(setup_app(app, config::client_config(), steps(true)));
  app.activate_menu_item("check-updates");
  ASSERT_TRUE(wait_for_checks(1));
  // Advancing by STARTUP_UPDATE_DELAY reaches the start-up timer exactly.
  app.fake_clock().advance(STARTUP_UPDATE_DELAY);
  ASSERT_TRUE(wait_for_checks(2));
  // The lines are written right after the checks return.
  EXPECT_TRUE(err.wait_for("[updater] 检查更新失败: relative URL without a base")) << err.text();
  EXPECT_TRUE(err.wait_for("[updater] 启动检查失败: relative URL without a base")) << err.text();
  // Menu and start-up failures carry different prefixes, and each failed check writes exactly one
  // line.
  EXPECT_EQ(err.lines().size(), 2u) << err.text();
}

TEST_F(SetupAppTest, TheProgramsStepsRunTheRealUpdateCheck) {
  // An address the check refuses before any request: the error is the URL parser's.
  ScopedEnv endpoint("ORDAVO_UPDATE_ENDPOINT", "latest.json");
  // The default steps include the real check; it is called here as a menu check with an empty stop
  // token.
  auto steps = default_setup_steps(config::client_config());
  ASSERT_TRUE(steps.check_for_updates);
  auto result = steps.check_for_updates(app, false, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "relative URL without a base");
  // A refused address ends the check without showing any dialog.
  EXPECT_TRUE(app.dialogs().empty());
}

TEST_F(SetupAppTest, MarkerFileIsOverwrittenAndAnUnwritableDirectoryIsIgnored) {
  ASSERT_TRUE(write_file(dir / "ordavo-running-version.txt", "9.9.9-previous-run\n"));
  ASSERT_TRUE(setup_app(app, config::client_config(), steps()));
  // The previous run's content, trailing newline included, is replaced entirely.
  EXPECT_EQ(*read_file(dir / "ordavo-running-version.txt"), "0.2.15");

  // A TMPDIR that does not exist makes the marker unwritable; setup still succeeds and does not
  // create the directory.
  ScopedEnv missing("TMPDIR", (dir / "does-not-exist").c_str());
  FakeApp other(dir.path());
  EXPECT_TRUE(setup_app(other, config::client_config(), steps()));
  EXPECT_FALSE(std::filesystem::exists(dir / "does-not-exist"));
}

}  // namespace
}  // namespace ordavo::app
