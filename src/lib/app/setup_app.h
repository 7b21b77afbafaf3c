#pragma once
// The setup hook: runs once on the main thread when the application is ready.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "shell/app.h"

namespace ordavo::config {
struct ClientConfig;
}

namespace ordavo::app {

// The start-up check begins this long after setup, on a timer of the loop.
inline constexpr auto STARTUP_UPDATE_DELAY = std::chrono::seconds(3);
inline constexpr const char* CHECK_UPDATES_ID = "check-updates";
inline constexpr const char* CHECK_UPDATES_TEXT = "检查更新…";
inline constexpr const char* HELP_SUBMENU_TITLE = "帮助";

// The operations of other parts of the program that setup_app calls, in the order it calls them.
// An empty one is skipped. Tests replace them.
struct SetupSteps {
  std::function<void(shell::App&)> listen_for_deep_links;
  std::function<Result<void>(shell::App&)> create_startup_windows;
  // Runs one update check to its end on the calling thread.
  std::function<Result<void>(shell::App&, bool startup_check)> check_for_updates;
};

// The program's own steps, working with `config` (which outlives them).
SetupSteps default_setup_steps(const config::ClientConfig& config);

// "ordavo-running-version.txt" in the system temporary directory.
std::filesystem::path running_version_file();

// The application menu is titled with the configuration's product name; the marker file holds its
// version.
Result<void> setup_app(shell::App& app, const config::ClientConfig& config, const SetupSteps& steps);

// Menu activations: "check-updates" starts a check on a new thread; anything else is ignored.
void handle_menu_event(shell::App& app, const std::string& item_id, const SetupSteps& steps);

}  // namespace ordavo::app
