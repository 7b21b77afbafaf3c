#pragma once
// The window-state file: one JSON object whose keys are window labels and whose values are saved
// window states, written with two-space indentation and the fields in a fixed order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"

namespace ordavo::shell {

inline constexpr const char* WINDOW_STATE_FILE_NAME = ".window-state.json";

// Which aspects are restored and saved (bit values).
enum StateFlags : std::uint32_t {
  STATE_SIZE = 1,
  STATE_POSITION = 2,
  STATE_MAXIMIZED = 4,
  STATE_VISIBLE = 8,
  STATE_DECORATIONS = 16,
  STATE_FULLSCREEN = 32,
  STATE_ALL = 63,
};

struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const SavedWindowState&) const = default;
  // All six numbers 0, not maximized, visible, decorated, not fullscreen: as good as nothing saved.
  bool is_empty() const { return *this == SavedWindowState{}; }
};

using SavedWindowStates = std::map<std::string, SavedWindowState, std::less<>>;

// Nothing when the text is not a JSON object of complete entries with values of the right types
// and ranges: a file that is wrong anywhere is discarded as a whole.
std::optional<SavedWindowStates> parse_window_states(std::string_view text);

std::string serialize_window_states(const SavedWindowStates& states);

// Whether one of the rectangle's four corners lies on one of the monitors.
bool lies_on_a_monitor(const SavedWindowState& state, const std::vector<Monitor>& monitors);

}  // namespace ordavo::shell
