#include "lib/app/run_app.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "config/client_config.h"
#include "lib/app/setup_app.h"
#include "shell/deep_link_facility.h"
#include "shell/handover_message.h"
#include "shell/single_instance_facility.h"
#include "support/error_lines.h"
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
  std::vector<std::string> expected{"single-instance", "window-state", "updater", "deep-link",
                                    "opener", "dialog", "notification"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(definition.on_window_event);
  EXPECT_TRUE(definition.setup);
}

// The shell gets the record's identity, scheme and bridge settings; the deep-link facility the
// record's schemes.
TEST(RunApp, TheShellAndTheFacilitiesGetTheirSettingsFromTheRecord) {
  const auto& config = config::client_config();
  auto definition = make_app_definition(config);
  const auto& s = definition.settings;
  EXPECT_EQ(s.identifier, "com.ordavo.desktop");
  EXPECT_EQ(s.product_name, config.product_name);
  EXPECT_EQ(s.version, config.version);
  EXPECT_EQ(s.package_description, config.package_description);
  EXPECT_EQ(s.embedded_scheme, config.embedded_scheme);
  EXPECT_TRUE(s.script_bridge_in_every_page);
  EXPECT_EQ(s.bridge_scripts, config.bridge_scripts);
  EXPECT_EQ(s.default_window_icon.data(), config.default_window_icon.data());
  EXPECT_EQ(s.default_window_icon.size(), config.default_window_icon.size());
  EXPECT_EQ(s.trusted_host, config.app_host);

  auto* deep_links = dynamic_cast<shell::DeepLinkFacility*>(definition.facilities.at(3).get());
  ASSERT_NE(deep_links, nullptr);
  EXPECT_EQ(deep_links->links_in({"prog", "ordavo://open", "other://no"}), std::vector<std::string>{"ordavo://open"});
}

// The check thread run_app starts must end before the app goes: its timer is due on the virtual
// clock, and the start-up check fails at once on an address it refuses. The first load watchdog
// (a timer) ends because a service page has finished loading.
void finish_background_work(FakeApp& app) {
  ASSERT_TRUE(app.window("main"));
  app.window("main")->page_load(shell::PageLoadEvent::Finished);
  ordavo::testing::ErrorLines err;
  app.fake_clock().advance(std::chrono::seconds(15));
  EXPECT_TRUE(err.wait_for("[updater] 启动检查失败: relative URL without a base")) << err.text();
  EXPECT_EQ(app.fake_clock().pending_timers(), 0u) << "the start-up timer ran and the watchdog ended";
}

TEST(RunApp, ClosingMainHidesItAndOtherWindowsClose) {
  TempDir dir;
  ordavo::testing::ScopedEnv tmp("TMPDIR", dir.path().c_str());
  ordavo::testing::ScopedEnv endpoint("ORDAVO_UPDATE_ENDPOINT", "latest.json");
  FakeApp app(dir.path());
  FakeBackend backend(app);
  // The real socket name would hand over to any instance running on this machine.
  auto definition = make_app_definition();
  ASSERT_EQ(definition.facilities.front()->name(), "single-instance");
  definition.facilities.front() = std::make_unique<shell::SingleInstanceFacility>(
      dir / "si.sock", shell::current_handover_message(), [](shell::App&, const auto&, const auto&) {});
  ASSERT_EQ(run_app(backend, std::move(definition)), 0);
  finish_background_work(app);
  shell::WindowProperties progress;
  progress.label = "update-progress";
  ASSERT_TRUE(app.create_window(progress));
  ASSERT_TRUE(app.window("splash"));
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
  FakeApp app(dir.path());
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
