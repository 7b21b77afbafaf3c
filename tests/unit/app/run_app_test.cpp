#include "lib/app/run_app.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/client_config.h"
#include "lib/app/setup_app.h"
#include "shell/deep_link_facility.h"
#include "shell/handover_message.h"
#include "shell/single_instance_facility.h"
#include "support/error_lines.h"
#include "support/fake_shell.h"
#include "support/http_test_server.h"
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
  std::vector<std::string> expected{"single-instance", "window-state", "updater",     "deep-link",
                                    "opener",          "dialog",       "notification"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(definition.on_window_event);
  EXPECT_TRUE(definition.setup);
}

// The program with a single-instance socket of its own: the real name would hand over to any
// instance running on this machine.
int run_program(FakeBackend& backend, const TempDir& dir) {
  auto checks = std::make_shared<UpdateChecks>();
  auto definition = make_app_definition(config::client_config(), checks);
  EXPECT_EQ(definition.facilities.front()->name(), "single-instance");
  definition.facilities.front() = std::make_unique<shell::SingleInstanceFacility>(
      dir / "si.sock", shell::current_handover_message(), [](shell::App&, const auto&, const auto&) {});
  return run_app(backend, std::move(definition), checks);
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
  ASSERT_EQ(run_program(backend, dir), 0);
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

// A loopback update server offers a newer release to every check of the program; the user quits
// while a check still runs. The quit returns only once the check's worker has ended.
class QuitDuringACheck : public ::testing::Test {
 protected:
  QuitDuringACheck() {
    nlohmann::json offer{{"version", "9.9.9"}, {"url", server.url("/update.tar.gz")}, {"signature", "c2ln"}};
    server.route("/latest.json", ordavo::testing::HttpResponse::json(offer.dump()));
  }

  TempDir dir;
  ordavo::testing::ScopedEnv tmp{"TMPDIR", dir.path().c_str()};
  std::atomic<bool> downloading{false};
  std::promise<void> release_download;
  ordavo::testing::HttpTestServer server;
  ordavo::testing::ScopedEnv endpoint{"ORDAVO_UPDATE_ENDPOINT", server.url("/latest.json").c_str()};
  FakeApp app{dir.path()};
  FakeBackend backend{app};
  ordavo::testing::ErrorLines err;
};

TEST_F(QuitDuringACheck, TheOffersDialogAnswersCancelledAndIsNeverShown) {
  ordavo::testing::ScopedEnv ask("ORDAVO_AUTO_INSTALL", nullptr);
  app.hold_worker_dialogs();
  ASSERT_EQ(run_program(backend, dir), 0);
  app.activate_menu_item("check-updates");
  ASSERT_TRUE(app.wait_for_pending_tasks(1)) << "the offer's dialog was not asked for: " << err.text();
  backend.quit();
  EXPECT_EQ(app.pending_tasks(), 0u);
  EXPECT_TRUE(app.calls_starting_with("dialog").empty());
  EXPECT_EQ(err.text().find("检查更新失败"), std::string::npos) << err.text();
}

TEST_F(QuitDuringACheck, ADownloadUnderWayIsStoppedAndNothingIsTold) {
  ordavo::testing::ScopedEnv install("ORDAVO_AUTO_INSTALL", "1");
  server.route("/update.tar.gz", [this, released = release_download.get_future().share()](const auto&) {
    downloading = true;
    released.wait();  // no byte of the archive comes while the program runs
    return ordavo::testing::HttpResponse::json("{}");
  });
  ASSERT_EQ(run_program(backend, dir), 0);
  app.activate_menu_item("check-updates");
  // The main thread opens the progress window, then the download begins.
  ASSERT_TRUE(app.run_until([this] { return downloading.load(); })) << err.text();
  backend.quit();
  release_download.set_value();
  EXPECT_EQ(err.text().find("升级失败"), std::string::npos) << err.text();
  EXPECT_TRUE(app.calls_starting_with("dialog").empty());
}

TEST(RunApp, WindowEventsOtherThanCloseAreLeftAlone) {
  TempDir dir;
  FakeApp app(dir.path());
  shell::WindowProperties p;
  p.label = "main";
  auto window = app.create_window(p);
  ASSERT_TRUE(window);
  app.clear_calls();
  for (auto kind :
       {shell::WindowEvent::Kind::Moved, shell::WindowEvent::Kind::Resized, shell::WindowEvent::Kind::Focused}) {
    shell::WindowEvent event{kind, {}, {}};
    handle_window_event(app, **window, event);
    EXPECT_FALSE(event.close_prevented);
  }
  EXPECT_TRUE(app.calls().empty());
}

}  // namespace
}  // namespace ordavo::app
