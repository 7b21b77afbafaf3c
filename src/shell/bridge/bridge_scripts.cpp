/*
 * Maps a facility name to its compiled-in bridge script and builds the injection list from a
 * configured order of names.
 */
#include "shell/bridge/bridge_scripts.h"

#include <array>
#include <utility>

#include "shell/bridge/bridge_script_sources.h"

namespace ordavo::shell::bridge {

std::string_view bridge_script(std::string_view facility) {
  // A linear scan over seven fixed pairs. A name missing from it yields an empty view, which
  // ordered_bridge_scripts treats as "no script" and skips.
  const std::array<std::pair<std::string_view, std::string_view>, 7> scripts{{
      {"core", scripts::CORE},
      {"deep-link", scripts::DEEP_LINK},
      {"dialog", scripts::DIALOG},
      {"notification", scripts::NOTIFICATION},
      {"opener", scripts::OPENER},
      {"updater", scripts::UPDATER},
      {"window-state", scripts::WINDOW_STATE},
  }};
  for (const auto& [name, text] : scripts) {
    if (name == facility) return text;
  }
  return {};
}

std::vector<std::string_view> ordered_bridge_scripts(const std::vector<std::string>& facilities) {
  std::vector<std::string_view> out;
  for (const auto& facility : facilities) {
    if (auto text = bridge_script(facility); !text.empty()) out.push_back(text);
  }
  return out;
}

}  // namespace ordavo::shell::bridge
