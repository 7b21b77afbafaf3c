/*
 * Turns the configured endpoint texts into Urls, in order, applying the scheme rule to each. It
 * stops at the first text that fails to parse or is refused.
 */
#include "lib/update/updater_settings.h"

namespace ordavo::update {

Result<void> check_endpoint_scheme(const Url& endpoint, bool allow_insecure_transport) {
  // Only the exact scheme "https" passes, so "http" is refused unless insecure transport is
  // allowed.
  if (!allow_insecure_transport && endpoint.scheme() != "https") return Error(INSECURE_ENDPOINT_ERROR);
  return success();
}

Result<std::vector<Url>> configured_endpoints(const UpdaterSettings& settings) {
  std::vector<Url> endpoints;
  for (const auto& text : settings.endpoints) {
    auto url = Url::parse(text);
    if (!url) return url.error();
    if (auto allowed = check_endpoint_scheme(*url, settings.dangerous_insecure_transport_protocol); !allowed) {
      return allowed.error();
    }
    endpoints.push_back(std::move(url).value());
  }
  // An empty endpoint list gives an empty vector, not an error.
  return endpoints;
}

}  // namespace ordavo::update
