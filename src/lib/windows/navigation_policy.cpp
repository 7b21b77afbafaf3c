#include "lib/windows/navigation_policy.h"

#include "config/client_config.h"
#include "config/window_labels.h"
#include "core/url.h"
#include "lib/windows/load_watchdog.h"
#include "lib/windows/service_url.h"
#include "shell/app.h"

namespace ordavo::windows {
namespace {

using Request = shell::NavigationRequest;

// A web address outside the service. For the page itself (or a new window) it goes to the system
// browser, at most once per user action, and the page stays; a frame loads it in place. While the
// frame is not known yet it may proceed: the decision is asked again when the response arrives.
bool decide_foreign_web(shell::App& app, UserActionGate& gate, const Url& target, const Request& request) {
  if (!request.top_level()) return true;
  if (gate.take(request.user_action)) (void)app.open_external(target.href());  // failure: nothing shown
  return false;
}

bool is_return_target(const config::ClientConfig& config, const Url& target) {
  auto main = Url::parse(main_url(config));
  return main && main->href() == target.href();
}

bool decide_service(shell::App& app, const config::ClientConfig& config, const std::shared_ptr<LoadState>& state,
                    const Url& target, const Request& request) {
  if (request.frame == Request::Frame::Sub || request.new_window) return true;
  if (!request.by_program && state->returning.load(std::memory_order_acquire) && is_return_target(config, target)) {
    return false;  // the error page repeating its return while the cycle it started runs
  }
  // One swap, so exactly one decision sees that the error page is being left. The error page has
  // no frames, so a navigation while it is shown is its own even when the frame is not known.
  bool was = state->error_shown.exchange(false, std::memory_order_acq_rel);
  if (!was) {
    if (request.by_program) start_load_watchdog(state, app, config, false);
    return true;
  }
  state->returning.store(true, std::memory_order_release);
  if (auto splash = app.find_window(config::SPLASH_WINDOW_LABEL)) {
    splash->show();
    splash->set_focus();
  }
  start_load_watchdog(state, app, config, true);
  if (!state->waiting_page) return true;
  // The way back goes through the waiting page, whose finished load starts the service's (see
  // on_main_page_loaded). Asked for once this decision is over, not from inside it.
  app.run_on_main_thread_after(shell::Clock::Duration::zero(), [&app, page = *state->waiting_page] {
    if (auto main = app.find_window(config::MAIN_WINDOW_LABEL)) main->navigate(page);
  });
  return false;
}

}  // namespace

bool decide_main_navigation(shell::App& app, const config::ClientConfig& config,
                            const std::shared_ptr<LoadState>& state, const Request& request) {
  auto url = Url::parse(request.target);
  if (!url) return false;
  if (request.phase == Request::Phase::Response) {
    // Allowed before the frame was known; only the page's own load of a foreign address is undone.
    bool foreign = is_web_scheme(url->scheme()) && !is_service_url(*url, config.service_domains) &&
                   !is_embedded_pages_host(url->hostname());
    return !foreign || decide_foreign_web(app, state->browser_gate, *url, request);
  }
  if (is_service_url(*url, config.service_domains)) return decide_service(app, config, state, *url, request);
  if (is_embedded_pages_host(url->hostname())) return true;
  if (is_web_scheme(url->scheme())) return decide_foreign_web(app, state->browser_gate, *url, request);
  return false;
}

bool decide_reopened_navigation(shell::App& app, const config::ClientConfig& config, UserActionGate& browser_gate,
                                const Request& request) {
  auto url = Url::parse(request.target);
  if (!url) return false;
  bool service = is_service_url(*url, config.service_domains);
  if (request.phase == Request::Phase::Response) {
    bool foreign = is_web_scheme(url->scheme()) && !service;
    return !foreign || decide_foreign_web(app, browser_gate, *url, request);
  }
  if (service) return true;
  if (is_web_scheme(url->scheme())) return decide_foreign_web(app, browser_gate, *url, request);
  return false;
}

}  // namespace ordavo::windows
