#pragma once
// The scripts that make up the bridge object, one per facility, compiled in from scripts/*.js.
// The shell injects them at document start into every frame of every page, in the order of the
// configuration's bridge_scripts.

#include <string>
#include <string_view>
#include <vector>

namespace ordavo::shell::bridge {

// The script of one facility ("core", "deep-link", "dialog", "notification", "opener",
// "updater", "window-state"); empty for a name without one.
std::string_view bridge_script(std::string_view facility);

// The scripts of `facilities` that exist, in that order.
std::vector<std::string_view> ordered_bridge_scripts(const std::vector<std::string>& facilities);

}  // namespace ordavo::shell::bridge
