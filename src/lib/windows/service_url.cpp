/*
 * Classifies addresses: builds the main address from the application host, matches a host against
 * the service domains either exactly or as a dot-bounded suffix, and checks the embedded-pages
 * hosts by exact name.
 */
#include "lib/windows/service_url.h"

#include <algorithm>

#include "config/client_config.h"

namespace ordavo::windows {

std::string main_url(const config::ClientConfig& config) {
  return "https://" + config.app_host + std::string(MAIN_URL_PATH);
}

bool is_web_scheme(std::string_view scheme) { return scheme == "https" || scheme == "http"; }

bool is_service_url(const Url& url, const std::vector<std::string>& service_domains) {
  if (!is_web_scheme(url.scheme())) return false;
  const std::string host = url.hostname();
  for (const auto& domain : service_domains) {
    if (domain.empty()) continue;  // an empty setting would make every dotted host a subdomain
    if (host == domain) return true;
    // Example: for domain "example.com" (11) and host "api.example.com" (15), host[3] is '.', so
    // it matches; "badexample.com" has 'd' at index 2 and fails.
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

bool is_service_url(const Url& url) { return is_service_url(url, config::client_config().service_domains); }

bool is_embedded_pages_host(std::string_view host) {
  return std::find(std::begin(EMBEDDED_PAGES_HOSTS), std::end(EMBEDDED_PAGES_HOSTS), host) !=
         std::end(EMBEDDED_PAGES_HOSTS);
}

}  // namespace ordavo::windows
