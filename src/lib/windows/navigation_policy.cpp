#include "lib/windows/navigation_policy.h"

#include "config/client_config.h"
#include "config/window_labels.h"
#include "core/url.h"
#include "lib/windows/load_watchdog.h"
#include "lib/windows/service_url.h"
#include "shell/app.h"

namespace ordavo::windows {
namespace {

// Web addresses outside the service open in the system browser; nothing else is opened.
bool hand_to_browser(shell::App& app, const Url& target) {
  if (is_web_scheme(target.scheme())) (void)app.open_external(target.href());  // failure: nothing shown
  return false;
}

}  // namespace

bool decide_main_navigation(shell::App& app, const std::shared_ptr<LoadState>& state, const std::string& target) {
  auto url = Url::parse(target);
  if (!url) return false;
  if (is_service_url(*url, app.config().service_domains)) {
    // One swap, so exactly one decision sees that the error page is being left.
    bool was = state->error_shown.exchange(false, std::memory_order_acq_rel);
    if (was) {
      if (auto splash = app.find_window(config::SPLASH_WINDOW_LABEL)) {
        splash->show();
        splash->set_focus();
      }
    }
    start_load_watchdog(state, app, was);
    return true;
  }
  if (is_embedded_pages_host(url->hostname())) return true;
  return hand_to_browser(app, *url);
}

bool decide_reopened_navigation(shell::App& app, const std::string& target) {
  auto url = Url::parse(target);
  if (!url) return false;
  if (is_service_url(*url, app.config().service_domains)) return true;
  return hand_to_browser(app, *url);
}

}  // namespace ordavo::windows
