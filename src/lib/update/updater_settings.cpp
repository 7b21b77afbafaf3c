#include "lib/update/updater_settings.h"

#include "config/client_config.h"

namespace ordavo::update {

Result<void> check_endpoint_scheme(const Url& endpoint, bool allow_insecure_transport) {
  if (!allow_insecure_transport && endpoint.scheme() != "https") return Error(INSECURE_ENDPOINT_ERROR);
  return success();
}

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& section) {
  if (!section.is_object()) return Error("invalid updater settings: expected a JSON object");
  UpdaterSettings settings;

  if (auto flag = section.find("dangerousInsecureTransportProtocol"); flag != section.end()) {
    if (!flag->is_boolean()) {
      return Error("invalid updater settings: `dangerousInsecureTransportProtocol` must be a boolean");
    }
    settings.dangerous_insecure_transport_protocol = flag->get<bool>();
  }

  auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) {
    return Error("invalid updater settings: `pubkey` must be a string");
  }
  settings.pubkey = pubkey->get<std::string>();

  if (auto endpoints = section.find("endpoints"); endpoints != section.end()) {
    if (!endpoints->is_array()) return Error("invalid updater settings: `endpoints` must be an array");
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string()) {
        return Error("invalid updater settings: every endpoint must be a URL string");
      }
      auto url = Url::parse(endpoint.get<std::string>());
      if (!url) return url.error();
      if (auto allowed = check_endpoint_scheme(*url, settings.dangerous_insecure_transport_protocol);
          !allowed) {
        return allowed.error();
      }
      settings.endpoints.push_back(std::move(url).value());
    }
  }
  return settings;
}

Result<UpdaterSettings> read_updater_settings_of(const config::ClientConfig& config) {
  const auto section = config.facility_settings.find("updater");
  if (section == config.facility_settings.end()) {
    return Error("invalid updater settings: the `updater` section is missing");
  }
  return read_updater_settings(*section);
}

Result<UpdaterSettings> configured_updater_settings() { return read_updater_settings_of(config::client_config()); }

}  // namespace ordavo::update
