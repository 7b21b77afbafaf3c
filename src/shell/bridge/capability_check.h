#pragma once
// The decision whether a page may run a shell command through the script bridge. Pure; any
// thread; the table is read-only.

#include <string_view>

#include "shell/capability_grants.h"

namespace ordavo::shell::bridge {

// True when at least one row of `table` names `command`, has a window pattern equal to
// `window_label` and an origin rule that accepts `origin` (the calling frame's origin as the engine
// serialised it: "https://host[:port]", "ordavo-app://localhost", "null", ...). An origin equal to
// `embedded_origin` counts as the embedded pages and matches only embedded-pages rows; every other
// origin is remote and matches only remote rows whose pattern accepts it.
bool is_command_allowed(const CapabilityTable& table, std::string_view command, std::string_view window_label,
                        std::string_view origin, std::string_view embedded_origin);

// The origin of the embedded pages for a scheme: "scheme://localhost".
std::string embedded_pages_origin(std::string_view scheme);

}  // namespace ordavo::shell::bridge
