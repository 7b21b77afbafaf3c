#include "lib/app/run_app.h"

#include <gtest/gtest.h>

#include "config/client_config.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace ordavo::app {
namespace {

using ordavo::testing::FakeApp;
using ordavo::testing::FakeBackend;
using ordavo::testing::TempDir;

TEST(RunApp, RegistersTheFacilitiesInOrder) {
  auto definition = make_app_definition();
  std::vector<std::string> names;
  for (const auto& f : definition.facilities) names.emplace_back(f->name());
  // The updater takes its place (third) when it lands.
  std::vector<std::string> expected{"single-instance", "window-state", "deep-link", "opener", "dialog", "notification"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(definition.on_window_event);
  EXPECT_TRUE(definition.setup);
}

TEST(RunApp, ClosingMainHidesItAndOtherWindowsClose) {
  TempDir dir;
  ordavo::testing::ScopedEnv tmp("TMPDIR", dir.path().c_str());
  FakeApp app(config::client_config(), dir.path());
  FakeBackend backend(app);
  ASSERT_EQ(run_app(backend), 0);
  for (const char* label : {"main", "splash", "update-progress"}) {
    shell::WindowProperties p;
    p.label = label;
    ASSERT_TRUE(app.create_window(p));
  }
  app.clear_calls();
  EXPECT_TRUE(app.send_window_event("main", {shell::WindowEvent::Kind::CloseRequested, {}, {}}));
  EXPECT_TRUE(app.window("main"));
  EXPECT_FALSE(app.send_window_event("splash", {shell::WindowEvent::Kind::CloseRequested, {}, {}}));
  EXPECT_FALSE(app.window("splash"));
  EXPECT_FALSE(app.send_window_event("update-progress", {shell::WindowEvent::Kind::CloseRequested, {}, {}}));
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"hide main", "destroyed splash", "destroyed update-progress"}));
}

TEST(RunApp, WindowEventsOtherThanCloseAreLeftAlone) {
  TempDir dir;
  FakeApp app(config::client_config(), dir.path());
  shell::WindowProperties p;
  p.label = "main";
  auto window = app.create_window(p);
  ASSERT_TRUE(window);
  app.clear_calls();
  for (auto kind : {shell::WindowEvent::Kind::Moved, shell::WindowEvent::Kind::Resized,
                    shell::WindowEvent::Kind::Focused}) {
    shell::WindowEvent event{kind, {}, {}};
    handle_window_event(app, **window, event);
    EXPECT_FALSE(event.close_prevented);
  }
  EXPECT_TRUE(app.calls().empty());
}

}  // namespace
}  // namespace ordavo::app
