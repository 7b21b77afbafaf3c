#pragma once
// The updater's settings ("updater" in the configuration's facility settings) and the rule it
// applies to them: where the manifest is asked for, the signing key and whether plain-HTTP
// addresses are allowed.

#include <vector>

#include "config/facility_settings.h"
#include "core/result.h"
#include "core/url.h"

namespace ordavo::update {

using config::UpdaterSettings;

inline constexpr const char* INSECURE_ENDPOINT_ERROR =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Any scheme passes while insecure transport is allowed; otherwise only "https" does.
Result<void> check_endpoint_scheme(const Url& endpoint, bool allow_insecure_transport);

// The endpoints, parsed and each passing the scheme rule; the first that does not is the error.
Result<std::vector<Url>> configured_endpoints(const UpdaterSettings& settings);

}  // namespace ordavo::update
