#pragma once
// The navigation decisions of the main window: service addresses stay in the web view, other web
// addresses of the page itself go to the system browser (once per user action), everything else
// is refused. Called on the interface thread before every navigation; true lets it proceed.
//
// Frames are the page's own business: a frame loads web addresses in place, never opens the
// system browser and never touches LoadState; a frame with any other scheme is refused.

#include <memory>

#include "config/client_config.h"
#include "lib/windows/load_state.h"
#include "lib/windows/user_action_gate.h"
#include "shell/navigation_request.h"

namespace ordavo::shell {
class App;
}

namespace ordavo::windows {

// The main window created at start-up. A navigation this program started to a service address
// (the first load, a watchdog's retry) starts a watchdog while no service page has been shown,
// and the first service navigation out of the error page brings the splash back and forces a new
// watch. That navigation is taken over: the main window leaves the error page at once for the
// waiting page, and from there for MAIN_URL, since the error page, as long as it is the current
// document, asks for the service every second and each request cancels the load still pending.
// While that cycle runs, such repeats are refused. The embedded-pages hosts are let in, so the
// watchdog's error page can load.
bool decide_main_navigation(shell::App& app, const config::ClientConfig& config,
                            const std::shared_ptr<LoadState>& state, const shell::NavigationRequest& request);

// A main window rebuilt on reopen: no watchdog, no splash and no embedded pages.
bool decide_reopened_navigation(shell::App& app, const config::ClientConfig& config, UserActionGate& browser_gate,
                                const shell::NavigationRequest& request);

}  // namespace ordavo::windows
