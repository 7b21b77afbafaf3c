#pragma once
// The load watchdog: while no service page has been shown, re-points the main window at MAIN_URL
// when nothing finishes in time, and after MAX_RETRIES sends it to the embedded error page.
//
// A watchdog is a timer of the application's event loop, not a thread: its checks run on the main
// thread, WATCHDOG_INTERVAL apart. Only the newest watchdog (its generation) acts; an older one
// ends at its next check.

#include <chrono>
#include <cstdint>
#include <memory>

#include "lib/windows/load_state.h"

namespace ordavo::config {
struct ClientConfig;
}
namespace ordavo::shell {
class App;
}

namespace ordavo::windows {

inline constexpr std::chrono::seconds WATCHDOG_INTERVAL{15};
inline constexpr std::uint32_t MAX_RETRIES = 2;

// Any thread. Starts a new watchdog unless force is false and a service page was already shown.
// The app and the configuration must outlive the event loop (they live until the process ends).
void start_load_watchdog(const std::shared_ptr<LoadState>& state, shell::App& app, const config::ClientConfig& config,
                         bool force);

// One check of the watchdog with number `generation`, run by its timer: ends the watchdog when it
// is stale or a service page has loaded, retries MAIN_URL and checks again one interval later, or
// gives up and shows the error page. Main thread.
void load_watchdog(shell::App& app, const config::ClientConfig& config, const std::shared_ptr<LoadState>& state,
                   std::uint64_t generation);

}  // namespace ordavo::windows
