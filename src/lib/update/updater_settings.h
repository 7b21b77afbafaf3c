#pragma once
// The updater's section of the configuration record ("updater" in facility_settings): where the
// manifest is asked for, the signing key and whether plain-HTTP addresses are allowed.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/url.h"

namespace ordavo::config {
struct ClientConfig;
}

namespace ordavo::update {

inline constexpr const char* INSECURE_ENDPOINT_ERROR =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct UpdaterSettings {
  std::vector<Url> endpoints;  // address templates, in the order they are asked
  std::string pubkey;          // base64 of the minisign public key file
  bool dangerous_insecure_transport_protocol = false;
};

// Any scheme passes while insecure transport is allowed; otherwise only "https" does.
Result<void> check_endpoint_scheme(const Url& endpoint, bool allow_insecure_transport);

// Reads and checks a settings object: "endpoints" (array of URL strings, may be absent),
// "pubkey" (string), "dangerousInsecureTransportProtocol" (boolean, false when absent). Every
// endpoint must parse and pass the scheme rule.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& section);

// The "updater" section of a configuration record, read and checked.
Result<UpdaterSettings> read_updater_settings_of(const config::ClientConfig& config);

// The settings compiled into the program. Safe from any thread.
Result<UpdaterSettings> configured_updater_settings();

}  // namespace ordavo::update
