#pragma once
// The update manifest the server answers with, in either shape: static ("platforms" maps a
// platform key to an archive) or dynamic (one top-level "url" and "signature" for every platform).

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/rfc3339.h"
#include "core/semver.h"
#include "core/url.h"

namespace ordavo::update {

struct PlatformEntry {
  Url url;
  std::string signature;
};

struct UpdateManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;  // the static shape
  std::optional<PlatformEntry> archive;                           // the dynamic shape
};

// Reads the members the updater knows; all others are ignored. A null member counts as absent.
// When "platforms" is present the top-level "url" and "signature" are not read at all.
Result<UpdateManifest> read_update_manifest(const nlohmann::json& manifest);

}  // namespace ordavo::update
