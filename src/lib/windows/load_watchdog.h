#pragma once
// The load watchdog: while no service page has been shown, re-points the main window at MAIN_URL
// when nothing finishes in time, and after MAX_RETRIES sends it to the embedded error page.
//
// Each watchdog runs on a detached thread of its own and sleeps on the application's clock; only
// the newest (its generation) acts, older ones end at their next check.

#include <chrono>
#include <cstdint>
#include <memory>

#include "lib/windows/load_state.h"

namespace ordavo::shell {
class App;
}

namespace ordavo::windows {

inline constexpr std::chrono::seconds WATCHDOG_INTERVAL{15};
inline constexpr std::uint32_t MAX_RETRIES = 2;

// Any thread. Starts a new watchdog unless force is false and a service page was already shown.
// The app must outlive every watchdog thread (it lives until the process ends).
void start_load_watchdog(const std::shared_ptr<LoadState>& state, shell::App& app, bool force);

// The body of a watchdog thread with generation number `generation`; returns when it is stale,
// a service page has loaded, or it has given up.
void load_watchdog(shell::App& app, const std::shared_ptr<LoadState>& state, std::uint64_t generation);

}  // namespace ordavo::windows
