/*
 * Brings the main window forward when the program is launched again or when the deep-link event
 * arrives. second_instance_handler first hands a later launch's links to the deep-link facility.
 * start_deep_link_listener subscribes on_deep_link to that facility's event.
 */
#include "lib/app/second_launch.h"

#include <nlohmann/json.hpp>

#include "core/url.h"
#include "lib/windows/focus_main_window.h"
#include "shell/app.h"
#include "shell/deep_link_facility.h"

namespace ordavo::app {
namespace {

// Parsing without exceptions turns malformed JSON into a discarded value, which fails the array
// test. An empty array passes, so "[]" still focuses the window, while ["not a url"] does not.
bool is_url_list(const std::string& payload) {
  auto parsed = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return false;
  for (const auto& item : parsed) {
    if (!item.is_string() || !Url::parse(item.get_ref<const std::string&>())) return false;
  }
  return true;
}

}  // namespace

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  windows::focus_main_window(app);
}

void on_deep_link(shell::App& app, const std::string& payload) {
  if (!is_url_list(payload)) return;
  windows::focus_main_window(app);
}

shell::SingleInstanceFacility::Callback second_instance_handler(shell::DeepLinkFacility& deep_links) {
  return
      [&deep_links](shell::App& app, const std::vector<std::string>& arguments, const std::string& working_directory) {
        deep_links.open_urls(app, deep_links.links_in(arguments));
        on_second_instance(app, arguments, working_directory);
      };
}

void start_deep_link_listener(shell::App& app) {
  app.listen(shell::DEEP_LINK_EVENT, [&app](const std::string& payload) { on_deep_link(app, payload); });
}

}  // namespace ordavo::app
