#pragma once
// One update check: which addresses to ask, whether an offered update is optional or forced, the
// user's answer, and the hand-over to the installation. Blocking; each check runs on a thread of
// its own and checks may run side by side.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "lib/update/available_update.h"
#include "lib/update/update_operations.h"
#include "shell/app.h"

namespace ordavo::config {
struct ClientConfig;
}

namespace ordavo::update {

inline constexpr const char* UPDATE_ENDPOINT_ENV = "ORDAVO_UPDATE_ENDPOINT";
inline constexpr const char* AUTO_INSTALL_ENV = "ORDAVO_AUTO_INSTALL";
inline constexpr const char* NO_NOTES_TEXT = "（无更新说明）";
inline constexpr const char* FORCED_UPDATE_TITLE = "必须更新";
inline constexpr const char* UP_TO_DATE_MESSAGE = "当前已是最新版本。";

// Succeeds when there was nothing to install, the user declined, or an installation failed and
// the user was told; fails when the check itself did (nothing is shown then). After a successful
// installation the program restarts instead of returning.
// The running version and the updater's settings come from `config`.
Result<void> check_for_updates(shell::App& app, const config::ClientConfig& config, bool startup_check);
Result<void> check_for_updates(shell::App& app, const config::ClientConfig& config, bool startup_check,
                               const UpdateOperations& operations);

// The manifest's "min_version" when it is a JSON string; any other type counts as absent.
std::optional<std::string> min_version_of(const nlohmann::json& raw_manifest);

// Whether `current_version` orders strictly below `min_version`, after both lose surrounding
// white space and every leading "v". A version that does not parse forces nothing.
bool is_forced(std::string_view current_version, std::string_view min_version);

// None, or Some("...") with quotes, backslashes and control characters escaped.
std::string debug_notation(const std::optional<std::string>& text);

std::string optional_update_message(const AvailableUpdate& update);
std::string forced_update_message(const AvailableUpdate& update);

}  // namespace ordavo::update
