#pragma once
// An update the server offers: what find_update returns and the download, verification and
// installation work on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rfc3339.h"
#include "core/url.h"

namespace ordavo::update {

struct AvailableUpdate {
  std::string current_version;  // the running version, semantic-version notation
  std::string version;          // the offered version, re-formatted ("v1.2.3" becomes "1.2.3")
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  Url download_url;
  std::string signature;        // base64 of the minisign signature file's text
  nlohmann::json raw_manifest;  // the manifest exactly as received, unknown members included
};

// The downloaded archive, held in memory until it has been verified and unpacked.
using UpdateArchive = std::vector<std::uint8_t>;

}  // namespace ordavo::update
