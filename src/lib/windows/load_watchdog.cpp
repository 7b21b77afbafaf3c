#include "lib/windows/load_watchdog.h"

#include <thread>

#include "config/client_config.h"
#include "config/window_labels.h"
#include "core/url.h"
#include "lib/windows/error_url.h"
#include "lib/windows/service_url.h"
#include "shell/app.h"

namespace ordavo::windows {
namespace {

// Takes one retry if any is left; the lock covers only the counter.
bool take_retry(LoadState& state) {
  std::lock_guard lock(state.retries_mutex);
  if (state.retries >= MAX_RETRIES) return false;
  ++state.retries;
  return true;
}

void navigate_if_parsable(shell::Window& window, const std::string& address) {
  if (auto url = Url::parse(address)) window.navigate(url->href());
}

void show_error_page(shell::App& app, LoadState& state) {
  state.error_shown.store(true, std::memory_order_release);
  state.set_retries(0);
  if (auto main = app.find_window(config::MAIN_WINDOW_LABEL)) {
    if (auto address = error_url()) navigate_if_parsable(*main, *address);
    main->show();
    main->set_focus();
  }
  if (auto splash = app.find_window(config::SPLASH_WINDOW_LABEL)) splash->hide();
}

}  // namespace

void start_load_watchdog(const std::shared_ptr<LoadState>& state, shell::App& app, bool force) {
  if (!force && state->main_shown.load(std::memory_order_acquire)) return;
  std::uint64_t generation = state->generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  state->loaded.store(false, std::memory_order_release);
  std::thread([&app, state, generation] { load_watchdog(app, state, generation); }).detach();
}

void load_watchdog(shell::App& app, const std::shared_ptr<LoadState>& state, std::uint64_t generation) {
  for (;;) {
    app.clock().sleep_for(WATCHDOG_INTERVAL);
    if (state->generation.load(std::memory_order_acquire) != generation) return;
    if (state->loaded.load(std::memory_order_acquire)) return;
    if (!take_retry(*state)) {
      show_error_page(app, *state);
      return;
    }
    if (auto main = app.find_window(config::MAIN_WINDOW_LABEL)) navigate_if_parsable(*main, main_url(app.config()));
  }
}

}  // namespace ordavo::windows
