#pragma once
// The settings of the shell's facilities that take any, as the configuration record holds them:
// one member per facility key, each field named after the key it stands for. Every value is a
// constant of the build, so nothing here is parsed or checked at run time.

#include <string>
#include <vector>

namespace ordavo::config {

// "deep-link"
struct DeepLinkSettings {
  std::vector<std::string> desktop_schemes;  // "desktop" / "schemes": the program's own URL schemes
};

// "updater": where the update manifest is asked for, the signing key, and whether plain-HTTP
// addresses are allowed. The updater applies its scheme rule to the endpoints when it checks.
struct UpdaterSettings {
  bool dangerous_insecure_transport_protocol = false;  // "dangerousInsecureTransportProtocol"
  std::vector<std::string> endpoints;                  // "endpoints": address templates, asked in order
  std::string pubkey;                                  // "pubkey": base64 of the minisign public key file
};

// A facility without a member here runs with its own defaults.
struct FacilitySettings {
  DeepLinkSettings deep_link;  // "deep-link"
  UpdaterSettings updater;     // "updater"
};

}  // namespace ordavo::config
