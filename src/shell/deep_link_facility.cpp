#include "shell/deep_link_facility.h"

#include <nlohmann/json.hpp>

#include "config/client_config.h"
#include "shell/app.h"

namespace ordavo::shell {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_scheme(std::string_view text, std::string_view scheme) {
  if (text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(scheme[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> deep_link_schemes(const config::ClientConfig& config) {
  std::vector<std::string> schemes;
  const nlohmann::json* node = &config.facility_settings;
  for (const char* key : {"deep-link", "desktop", "schemes"}) {
    if (!node->is_object()) return schemes;
    auto found = node->find(key);
    if (found == node->end()) return schemes;
    node = &*found;
  }
  if (!node->is_array()) return schemes;
  for (const auto& scheme : *node) {
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

DeepLinkFacility::DeepLinkFacility(std::vector<std::string> schemes, std::vector<std::string> launch_arguments)
    : schemes_(std::move(schemes)), launch_arguments_(std::move(launch_arguments)) {}

void DeepLinkFacility::on_window_created(App& app, Window&) {
  if (launch_links_announced_) return;
  launch_links_announced_ = true;
  open_urls(app, links_in(launch_arguments_));
}

void DeepLinkFacility::open_urls(App& app, std::vector<std::string> urls) {
  if (urls.empty()) return;
  {
    std::lock_guard lock(mutex_);
    current_urls_ = urls;
  }
  // A first launch's arguments are passed on as they came; bad bytes must not stop the event.
  app.emit(DEEP_LINK_EVENT, nlohmann::json(urls).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<std::string> DeepLinkFacility::links_in(const std::vector<std::string>& arguments) const {
  std::vector<std::string> links;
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
