/*
 * Picks out URLs of the program's own schemes from a command line and announces them as an
 * application event. The launch command line is scanned only once, when the first window is
 * created. open_urls makes each URL valid UTF-8, keeps the list under the mutex for current_urls
 * and then emits it as a JSON array.
 */
#include "shell/deep_link_facility.h"

#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/utf8.h"
#include "shell/app.h"

namespace ordavo::shell {
namespace {

bool has_scheme(std::string_view text, std::string_view scheme) {
  // A colon must follow the scheme and the text must be longer than the scheme; the scheme itself
  // is compared ignoring ASCII case. For scheme "app", "APP:x" matches, but "app" and "apps:x" do
  // not.
  if (text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
  return equals_ignoring_ascii_case(text.substr(0, scheme.size()), scheme);
}

}  // namespace

DeepLinkFacility::DeepLinkFacility(std::vector<std::string> schemes, std::vector<std::string> launch_arguments)
    : schemes_(std::move(schemes)), launch_arguments_(std::move(launch_arguments)) {}

void DeepLinkFacility::on_window_created(App& app, Window&) {
  // Only the main thread reads or writes this flag, so no lock is taken.
  if (launch_links_announced_) return;
  launch_links_announced_ = true;
  open_urls(app, links_in(launch_arguments_));
}

void DeepLinkFacility::open_urls(App& app, std::vector<std::string> urls) {
  if (urls.empty()) return;
  // A first launch's arguments come as the system gave them; bad bytes must not stop the event.
  for (auto& url : urls) url = to_valid_utf8(url);
  {
    std::lock_guard lock(mutex_);
    current_urls_ = urls;
  }
  app.emit(DEEP_LINK_EVENT, nlohmann::json(urls).dump());
}

std::vector<std::string> DeepLinkFacility::links_in(const std::vector<std::string>& arguments) const {
  std::vector<std::string> links;
  // Starts at 1 to skip the program path. The break adds an argument once, even when several
  // schemes would match it.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    for (const auto& scheme : schemes_) {
      if (has_scheme(arguments[i], scheme)) {
        links.push_back(arguments[i]);
        break;
      }
    }
  }
  return links;
}

std::vector<std::string> DeepLinkFacility::current_urls() const {
  std::lock_guard lock(mutex_);
  return current_urls_;
}

}  // namespace ordavo::shell
