/*
 * Reads and writes the window-state file and checks whether a saved rectangle still shows on a
 * monitor. Parsing is all-or-nothing: every entry needs all ten fields, with integers in the range
 * of their field type, and one bad entry drops the whole file. Serializing writes the fields in a
 * fixed order through ordered_json, with labels in the map's sorted order.
 */
#include "shell/window_state.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace ordavo::shell {
namespace {

// Checks the range against T before narrowing, so a value that does not fit makes the read fail
// instead of wrapping. Non-negative JSON integers take the unsigned branch, so values above the
// int64 maximum are still compared correctly.
template <typename T>
bool read_integer(const nlohmann::json& entry, const char* key, T& out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    // For T = std::uint32_t, the value 4294967296 fails here.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v);
    return true;
  }
  // Only negative values reach this point; for an unsigned field the minimum is 0, so any negative
  // value fails.
  auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

// Only JSON true or false is accepted; 1 or "true" fails.
bool read_bool(const nlohmann::json& entry, const char* key, bool& out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<SavedWindowState> read_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  SavedWindowState s;
  // && short-circuits, so reading stops at the first missing or mistyped field, and s is then
  // dropped.
  bool complete = read_integer(entry, "width", s.width) && read_integer(entry, "height", s.height) &&
                  read_integer(entry, "x", s.x) && read_integer(entry, "y", s.y) &&
                  read_integer(entry, "prev_x", s.prev_x) && read_integer(entry, "prev_y", s.prev_y) &&
                  read_bool(entry, "maximized", s.maximized) && read_bool(entry, "visible", s.visible) &&
                  read_bool(entry, "decorated", s.decorated) && read_bool(entry, "fullscreen", s.fullscreen);
  if (!complete) return std::nullopt;
  return s;
}

// The rectangle is half-open: a monitor at x 0 that is 1920 wide contains x 0 to 1919, not 1920.
// The sums are done in int64, so position plus size cannot overflow.
bool contains(const Monitor& m, std::int64_t x, std::int64_t y) {
  return x >= m.position.x && y >= m.position.y && x < std::int64_t(m.position.x) + m.size.width &&
         y < std::int64_t(m.position.y) + m.size.height;
}

}  // namespace

std::optional<SavedWindowStates> parse_window_states(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  SavedWindowStates states;
  for (const auto& [label, value] : root.items()) {
    auto entry = read_entry(value);
    // One bad entry discards every window's state, not just its own.
    if (!entry) return std::nullopt;
    states.emplace(label, *entry);
  }
  return states;
}

std::string serialize_window_states(const SavedWindowStates& states) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, s] : states) {
    nlohmann::ordered_json entry;
    entry["width"] = s.width;
    entry["height"] = s.height;
    entry["x"] = s.x;
    entry["y"] = s.y;
    entry["prev_x"] = s.prev_x;
    entry["prev_y"] = s.prev_y;
    entry["maximized"] = s.maximized;
    entry["visible"] = s.visible;
    entry["decorated"] = s.decorated;
    entry["fullscreen"] = s.fullscreen;
    root[label] = std::move(entry);
  }
  return root.dump(2);
}

bool lies_on_a_monitor(const SavedWindowState& s, const std::vector<Monitor>& monitors) {
  // For example, an 800x600 state at (1900, 0) has corners (1900,0), (2700,0), (1900,600) and
  // (2700,600). On a single 1920x1080 monitor at the origin, the two left corners pass.
  const std::int64_t left = s.x, top = s.y, right = left + s.width, bottom = top + s.height;
  for (const Monitor& m : monitors) {
    if (contains(m, left, top) || contains(m, right, top) || contains(m, left, bottom) || contains(m, right, bottom)) {
      return true;
    }
  }
  return false;
}

}  // namespace ordavo::shell
