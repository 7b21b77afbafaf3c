/*
 * Builds the splash and main windows at start-up and moves from one to the other.
 * create_startup_windows creates the splash from its stored picture and seeds a LoadState from the
 * splash's address. It then creates the hidden main window, whose navigation and page-load
 * callbacks share that state, and starts the first watchdog and the network listener.
 * on_main_page_loaded brings the main window forward when an error or service page finishes, and
 * takes the return through the waiting page. reopen_main_window builds a main window that has no
 * shared state.
 */
#include "lib/windows/startup_windows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/client_config.h"
#include "config/window_labels.h"
#include "core/url.h"
#include "lib/windows/error_url.h"
#include "lib/windows/focus_main_window.h"
#include "lib/windows/init_script.h"
#include "lib/windows/load_watchdog.h"
#include "lib/windows/navigation_policy.h"
#include "lib/windows/service_url.h"
#include "lib/windows/splash_snapshot.h"
#include "shell/app.h"
#include "shell/events.h"
#include "shell/platform.h"

namespace ordavo::windows {
namespace {

// Shared by start-up and reopen; visibility is left to the caller, and start-up sets it to false.
shell::WindowProperties main_window_properties(const config::ClientConfig& config, const Url& address) {
  shell::WindowProperties p;
  p.label = config::MAIN_WINDOW_LABEL;
  p.content = shell::WindowContent::external(address.href());
  p.title = WINDOW_TITLE;
  p.inner_size = MAIN_SIZE;
  p.min_inner_size = MAIN_MIN_SIZE;
  p.center = true;
  p.user_agent = user_agent(config);
  p.document_start_script = std::string(INIT_SCRIPT);
  return p;
}

void bring_main_forward(shell::App& app) {
  if (auto splash = app.find_window(config::SPLASH_WINDOW_LABEL)) splash->hide();
  if (auto main = app.find_window(config::MAIN_WINDOW_LABEL)) {
    main->show();
    main->set_focus();
  }
  activate_application(app);
}

// Beyond waiting for the countdown: when the network comes back while the error page is shown,
// go back to the service at once. The navigation leaves the error page like the page's own return.
void return_when_the_network_is_back(shell::App& app, const config::ClientConfig& config,
                                     const std::shared_ptr<LoadState>& state) {
  // A weak pointer, so the listener does not keep the state alive; once the state is gone, each
  // event does nothing.
  std::weak_ptr<LoadState> weak = state;
  app.listen(shell::NETWORK_AVAILABLE_EVENT, [&app, &config, weak](const std::string&) {
    auto state = weak.lock();
    // Acts only while the error page is up; at other times the watchdog owns the retries.
    if (!state || !state->error_shown.load(std::memory_order_acquire)) return;
    auto address = Url::parse(main_url(config));
    if (auto main = app.find_window(config::MAIN_WINDOW_LABEL); main && address) main->navigate(address->href());
  });
}

}  // namespace

std::string user_agent(const config::ClientConfig& config) {
  auto info = config.package_info();
  // Falls back to config.version when no package information is available.
  return std::string(USER_AGENT_PREFIX) + (info ? info->version.to_string() : config.version);
}

shell::WindowProperties splash_properties() {
  return shell::WindowProperties::card(config::SPLASH_WINDOW_LABEL, "index.html", WINDOW_TITLE, SPLASH_SIZE);
}

shell::WindowProperties pictured_splash_properties(const std::filesystem::path& dir, std::string_view version) {
  shell::WindowProperties p = splash_properties();
  // Computed once and captured by copy, so the picture is saved under the same identity it was
  // looked up with.
  std::string identity = splash_snapshot_identity(version);
  // Null when there is no usable picture; the card is then shown by its page.
  p.placeholder = load_splash_snapshot(dir, identity);
  p.on_snapshot = [dir, identity](const shell::PageSnapshot& snapshot) {
    // Only later starts lose by it: they show the card by its page, as this one did.
    if (auto saved = save_splash_snapshot(dir, snapshot, identity); !saved) {
      std::fprintf(stderr, "cannot keep the splash picture: %s\n", saved.error().display().c_str());
    }
  };
  p.release_web_view_when_hidden = true;
  return p;
}

Result<void> create_startup_windows(shell::App& app, const config::ClientConfig& config) {
  auto splash = app.create_window(pictured_splash_properties(app.data_dir(), config.version));
  if (!splash) return splash.error();
  if (auto monitor = (*splash)->current_monitor()) (*splash)->set_position(centred_position(*monitor, SPLASH_SIZE));

  // The splash's own address seeds the LoadState, and the error address is derived from it.
  auto splash_address = (*splash)->current_url();
  if (!splash_address) return splash_address.error();

  auto state = std::make_shared<LoadState>(derive_error_url(*splash_address), *splash_address);
  auto address = Url::parse(main_url(config));
  // Both windows stay created when this fails.
  if (!address) return Error("invalid MAIN_URL: " + address.error().display());

  shell::WindowProperties p = main_window_properties(config, *address);
  p.visible = false;
  // Both callbacks share one LoadState through the shared_ptr; app and config are held by
  // reference.
  p.on_navigation = [&app, &config, state](const shell::NavigationRequest& request) {
    return decide_main_navigation(app, config, state, request);
  };
  p.on_page_load = [&app, &config, state](shell::Window& window, shell::PageLoadEvent event) {
    on_main_page_loaded(app, config, *state, window, event);
  };
  auto main = app.create_window(p);
  if (!main) return main.error();

  // Started after the main window exists, so the watchdog's checks can find it; not forced, and
  // main_shown is still false here.
  start_load_watchdog(state, app, config, false);
  return_when_the_network_is_back(app, config, state);
  return success();
}

void on_main_page_loaded(shell::App& app, const config::ClientConfig& config, LoadState& state, shell::Window& main,
                         shell::PageLoadEvent event) {
  // Only Finished matters; other load events are ignored.
  if (event != shell::PageLoadEvent::Finished) return;
  auto current = main.current_url();
  const std::string text = current ? *current : std::string();
  // A prefix match, so the error address still counts when something is appended to it.
  if (state.error_url && text.starts_with(*state.error_url)) {
    bring_main_forward(app);
    return;
  }
  // Only during a return cycle does the finished waiting page go on to main_url.
  if (state.returning.load(std::memory_order_acquire) && state.waiting_page && text == *state.waiting_page) {
    // Leaving the error page: the waiting page has replaced it, so nothing cancels this load.
    if (auto address = Url::parse(main_url(config))) main.navigate(address->href());
    return;
  }
  auto again = main.current_url();
  if (!again) return;
  auto url = Url::parse(*again);
  if (!url || !is_service_url(*url, config.service_domains)) return;
  // loaded ends any pending watchdog check, and main_shown stops later non-forced starts; the
  // return flags and retries are reset for a future failure.
  state.main_shown.store(true, std::memory_order_release);
  state.loaded.store(true, std::memory_order_release);
  state.error_shown.store(false, std::memory_order_release);
  state.returning.store(false, std::memory_order_release);
  state.set_retries(0);
  bring_main_forward(app);
}

void activate_application(shell::App& app) {
  // On macOS the application is brought forward with open -a and the executable's stem; the
  // spawn's result is ignored.
  if constexpr (shell::platform::is_macos) {
    auto executable = app.executable_path();
    if (!executable) return;
    std::string stem = executable->stem().string();
    if (!stem.empty()) (void)app.spawn_detached({"open", "-a", stem});
  } else {
    app.activate();
  }
}

void reopen_main_window(shell::App& app, const config::ClientConfig& config) {
  // An existing main window is only focused, not rebuilt.
  if (app.find_window(config::MAIN_WINDOW_LABEL)) {
    focus_main_window(app);
    return;
  }
  auto address = Url::parse(main_url(config));
  if (!address) {
    // MAIN_URL is fixed at build time: this is a broken build, not a user's problem.
    std::fprintf(stderr, "invalid MAIN_URL: %s\n", address.error().display().c_str());
    std::fflush(stderr);
    std::abort();
  }
  shell::WindowProperties p = main_window_properties(config, *address);
  // Each rebuilt window gets its own gate, kept alive by the lambda, separate from the start-up
  // state's browser_gate.
  p.on_navigation = [&app, &config,
                     gate = std::make_shared<UserActionGate>()](const shell::NavigationRequest& request) {
    return decide_reopened_navigation(app, config, *gate, request);
  };
  (void)app.create_window(p);
}

}  // namespace ordavo::windows
