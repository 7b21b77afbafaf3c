#pragma once
// The splash and main windows: their property sets, the start-up order, the switch from splash to
// main window when a service page has loaded, and the main window rebuilt on reopen.
//
// Every function here runs on the interface thread (the setup hook, the page-load callback, the
// run-event handler), except activate_application, which any thread may call.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "lib/windows/load_state.h"
#include "shell/geometry.h"
#include "shell/window_properties.h"

namespace ordavo::config {
struct ClientConfig;
}
namespace ordavo::shell {
class App;
class Window;
}  // namespace ordavo::shell

namespace ordavo::windows {

inline constexpr const char* WINDOW_TITLE = "Ordavo智能升学";
inline constexpr shell::LogicalSize SPLASH_SIZE{500, 384};
inline constexpr shell::LogicalSize MAIN_SIZE{1280, 800};
inline constexpr shell::LogicalSize MAIN_MIN_SIZE{960, 640};
inline constexpr const char* USER_AGENT_PREFIX =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0.0.0 Safari/537.36 Ordavo-Desktop/";

// The fixed browser identification followed by the application's semantic version.
std::string user_agent(const config::ClientConfig& config);

shell::WindowProperties splash_properties();

// The splash as start-up builds it: shown first from the picture of its card kept in `dir` when
// that picture belongs to this version (pictured anew otherwise), and holding no web view while
// hidden.
shell::WindowProperties pictured_splash_properties(const std::filesystem::path& dir, std::string_view version);

// Shows the splash, derives ERROR_URL into a new LoadState, builds the hidden main window on
// MAIN_URL with its decision and page-load callback, starts the first watchdog and listens for the
// network coming back. Stops at the first error; what was created
// stays.
Result<void> create_startup_windows(shell::App& app, const config::ClientConfig& config);

// The main window's page-load callback. A finished error page or service page hides the splash and
// brings the main window forward; a service page also marks the state as loaded.
void on_main_page_loaded(shell::App& app, const config::ClientConfig& config, LoadState& state, shell::Window& main,
                         shell::PageLoadEvent event);

// Brings the whole application in front of the others. Failures are ignored.
void activate_application(shell::App& app);

// The reopen request: focuses the main window, or builds it again (visible, on MAIN_URL, with the
// reopen decision and no watchdog) when it is gone.
void reopen_main_window(shell::App& app, const config::ClientConfig& config);

}  // namespace ordavo::windows
