/*
 * Runs the ready-time setup in a fixed order: record the running version, start the deep-link
 * listener, create the start-up windows, install the menu, then arm a timer for the start-up
 * update check. A failing window or menu step returns its error before anything after it runs.
 * Update checks started by the timer or by the menu item run through steps.checks on worker
 * threads, and they only log their failures.
 */
#include "lib/app/setup_app.h"

#include <string>

#include "config/client_config.h"
#include "core/error_stream.h"
#include "core/files.h"
#include "lib/app/second_launch.h"
#include "lib/update/check_for_updates.h"
#include "lib/windows/startup_windows.h"
#include "shell/menu.h"
#include "shell/platform.h"

namespace ordavo::app {
namespace {

// Without package information no file is written, and a write failure is ignored.
void write_running_version(const config::ClientConfig& config) {
  auto info = config.package_info();
  if (!info) return;
  (void)write_file(running_version_file(), info->version.to_string());  // a failure changes nothing
}

// The handler keeps its own copy of steps, because the caller's reference need not outlive setup.
Result<void> install_menu(shell::App& app, const std::string& product_name, const SetupSteps& steps) {
  shell::Submenu help{
      HELP_SUBMENU_TITLE, true, {shell::MenuItem::custom(CHECK_UPDATES_ID, CHECK_UPDATES_TEXT, true, "")}};
  shell::Menu menu = shell::standard_application_menu(product_name);
  menu.submenus.push_back(std::move(help));
  if (auto set = app.set_menu(menu); !set) return set;
  app.set_menu_handler([steps](shell::App& a, const std::string& id) { handle_menu_event(a, id, steps); });
  return success();
}

void start_check_thread(shell::App& app, const SetupSteps& steps, bool startup_check) {
  // The check captures app by reference and the check function by copy. The stop token it receives
  // lets the program's end cancel a check that is under way.
  steps.checks->start([&app, check = steps.check_for_updates, startup_check](std::stop_token stop) {
    auto result = check(app, startup_check, stop);
    if (!result && !stop.stop_requested()) {  // a check stopped because the program ends says nothing
      write_error_line((startup_check ? "[updater] 启动检查失败: " : "[updater] 检查更新失败: ") +
                       result.error().display());
    }
  });
}

}  // namespace

std::filesystem::path running_version_file() { return shell::platform::temp_dir() / "ordavo-running-version.txt"; }

// Every step captures config by reference, so config must outlive these steps and any copies that
// the menu handler or the timer keep.
SetupSteps default_setup_steps(const config::ClientConfig& config) {
  SetupSteps steps;
  steps.listen_for_deep_links = start_deep_link_listener;
  steps.create_startup_windows = [&config](shell::App& app) { return windows::create_startup_windows(app, config); };
  steps.check_for_updates = [&config](shell::App& app, bool startup_check, std::stop_token stop) {
    return update::check_for_updates(app, config, startup_check, std::move(stop));
  };
  return steps;
}

Result<void> setup_app(shell::App& app, const config::ClientConfig& config, const SetupSteps& steps) {
  write_running_version(config);
  if (steps.listen_for_deep_links) steps.listen_for_deep_links(app);
  if (steps.create_startup_windows) {
    // A window failure returns before the menu and the check timer are set up.
    if (auto created = steps.create_startup_windows(app); !created) return created;
  }
  if (auto menu = install_menu(app, config.product_name, steps); !menu) return menu;
  if (steps.check_for_updates) {
    // A timer of the loop, not a sleeping thread: a program that quits sooner starts no check.
    app.run_on_main_thread_after(STARTUP_UPDATE_DELAY, [&app, steps] { start_check_thread(app, steps, true); });
  }
  return success();
}

void handle_menu_event(shell::App& app, const std::string& item_id, const SetupSteps& steps) {
  if (item_id != CHECK_UPDATES_ID || !steps.check_for_updates) return;
  start_check_thread(app, steps, false);
}

}  // namespace ordavo::app
