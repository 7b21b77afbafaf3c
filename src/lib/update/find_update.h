#pragma once
// Asking the update server whether a newer version is offered. Blocking: call it from the update
// check's own thread, never from the main thread.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/semver.h"
#include "core/url.h"
#include "lib/update/available_update.h"
#include "lib/update/update_target.h"

namespace ordavo::update {

inline constexpr const char* NO_ENDPOINTS_ERROR = "Updater does not have any endpoints set.";
inline constexpr const char* NO_VALID_MANIFEST_ERROR = "Could not fetch a valid release JSON from the remote";

// What a request says about the asking program.
struct UpdateQuery {
  SemVer current_version;
  UpdateTarget target;
  bool allow_insecure_transport = false;
  std::stop_token stop{};  // a stop requested on it ends the request under way (TRANSFER_STOPPED_ERROR)
};

// This program: its configured version, the build's target and the configured transport rule.
Result<UpdateQuery> configured_update_query();

// The running version as it goes into an address: "+", control characters, DEL and every byte
// above 0x7F percent-encoded ("2.0.0+build.7" becomes "2.0.0%2Bbuild.7").
std::string encode_version_for_address(std::string_view version);

// An address with its variables replaced, both the literal "{{name}}" forms and the
// "%7B%7Bname%7D%7D" forms the URL parser leaves of braces in a path.
std::string expand_address(std::string_view address, std::string_view encoded_version, const UpdateTarget& target);

// Asks the addresses in order until one delivers a manifest; the first 204 answer means no
// update. Returns the update when its version orders above the running one, nothing otherwise.
Result<std::optional<AvailableUpdate>> find_update(const std::vector<Url>& addresses, const UpdateQuery& query);
// The same with this program's query.
Result<std::optional<AvailableUpdate>> find_update(const std::vector<Url>& addresses);

}  // namespace ordavo::update
