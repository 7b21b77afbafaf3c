/*
 * Runs a chain of timed checks on the main thread that re-point the main window at main_url while
 * no service page has loaded, and show the error page once the retries are used up.
 * start_load_watchdog raises the shared generation, clears loaded and schedules load_watchdog one
 * WATCHDOG_INTERVAL later. Each check stops if a newer generation exists or a page has loaded;
 * otherwise it takes a retry, navigates and schedules itself again while still current. The retry
 * counter lives in the shared LoadState, so it carries across generations until something resets
 * it.
 */
#include "lib/windows/load_watchdog.h"

#include "config/client_config.h"
#include "config/window_labels.h"
#include "core/url.h"
#include "lib/windows/service_url.h"
#include "shell/app.h"

namespace ordavo::windows {
namespace {

// Takes one retry if any is left; the lock covers only the counter.
bool take_retry(LoadState& state) {
  std::lock_guard lock(state.retries_mutex);
  // With MAX_RETRIES at 2, the first two checks that find nothing loaded retry, and the third
  // shows the error page.
  if (state.retries >= MAX_RETRIES) return false;
  ++state.retries;
  return true;
}

void navigate_if_parsable(shell::Window& window, const std::string& address) {
  if (auto url = Url::parse(address)) window.navigate(url->href());
}

void show_error_page(shell::App& app, LoadState& state) {
  // error_shown is set so that the next service navigation out of the error page is recognised as
  // a return; retries go back to zero so that cycle gets its full count.
  state.error_shown.store(true, std::memory_order_release);
  state.returning.store(false, std::memory_order_release);
  state.set_retries(0);
  if (auto main = app.find_window(config::MAIN_WINDOW_LABEL)) {
    if (state.error_url) navigate_if_parsable(*main, *state.error_url);
    main->show();
    main->set_focus();
  }
  if (auto splash = app.find_window(config::SPLASH_WINDOW_LABEL)) splash->hide();
}

void check_later(shell::App& app, const config::ClientConfig& config, const std::shared_ptr<LoadState>& state,
                 std::uint64_t generation) {
  // The timer's lambda holds its own copy of the shared_ptr, so the state lives until the check
  // runs; app and config are held by reference.
  app.run_on_main_thread_after(WATCHDOG_INTERVAL,
                               [&app, &config, state, generation] { load_watchdog(app, config, state, generation); });
}

bool is_current(const LoadState& state, std::uint64_t generation) {
  return state.generation.load(std::memory_order_acquire) == generation;
}

}  // namespace

void start_load_watchdog(const std::shared_ptr<LoadState>& state, shell::App& app, const config::ClientConfig& config,
                         bool force) {
  if (!force && state->main_shown.load(std::memory_order_acquire)) return;
  // fetch_add returns the old value, so the new watchdog's number is one higher: from 3 this one
  // is 4, and a pending check holding 3 stops at is_current.
  std::uint64_t generation = state->generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  // Cleared so an earlier load does not end this new watchdog at its first check.
  state->loaded.store(false, std::memory_order_release);
  check_later(app, config, state, generation);
}

void load_watchdog(shell::App& app, const config::ClientConfig& config, const std::shared_ptr<LoadState>& state,
                   std::uint64_t generation) {
  if (!is_current(*state, generation) || state->loaded.load(std::memory_order_acquire)) return;
  if (!take_retry(*state)) {
    show_error_page(app, *state);
    return;
  }
  // The retry passes the navigation decision, which starts a newer watchdog; until the engine has
  // asked it, this one stays current and keeps watching.
  if (auto main = app.find_window(config::MAIN_WINDOW_LABEL)) navigate_if_parsable(*main, main_url(config));
  // If the navigation decision already started a newer generation, this chain ends here.
  if (is_current(*state, generation)) check_later(app, config, state, generation);
}

}  // namespace ordavo::windows
