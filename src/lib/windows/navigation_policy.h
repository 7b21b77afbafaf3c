#pragma once
// The navigation decisions of the main window: service addresses stay in the web view, other web
// addresses go to the system browser, everything else is refused. Called on the interface thread
// before every navigation; true lets the navigation proceed.

#include <memory>
#include <string>

#include "lib/windows/load_state.h"

namespace ordavo::shell {
class App;
}

namespace ordavo::windows {

// The main window created at start-up. A service address also starts a watchdog while no service
// page has been shown, and one leaving the error page brings the splash back and forces a new
// watch. The embedded-pages hosts are let in, so the watchdog's error page can load.
bool decide_main_navigation(shell::App& app, const std::shared_ptr<LoadState>& state, const std::string& target);

// A main window rebuilt on reopen: no watchdog, no splash and no embedded pages.
bool decide_reopened_navigation(shell::App& app, const std::string& target);

}  // namespace ordavo::windows
