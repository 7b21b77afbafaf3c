/*
 * Keeps a map from label to saved state for every window that is not excluded. The map is loaded
 * from the data directory at start, applied to each window as it is created, updated from move and
 * resize events and on close requests, and written back atomically at exit. live_ holds the
 * windows not yet destroyed, so on_exit can take their final state. flags_ selects which aspects
 * are restored and recorded.
 */
#include "shell/window_state_facility.h"

#include <fstream>
#include <sstream>

#include "core/files.h"
#include "shell/app.h"

namespace ordavo::shell {

WindowStateFacility::WindowStateFacility(std::uint32_t flags, std::vector<std::string> excluded_labels,
                                         std::string file_name)
    : flags_(flags), excluded_(excluded_labels.begin(), excluded_labels.end()), file_name_(std::move(file_name)) {}

Facility::StartOutcome WindowStateFacility::on_start(App& app) {
  auto text = read_file(app.data_dir() / file_name_);
  // A missing, unreadable or malformed file leaves states_ empty, so every window starts as new.
  if (text) {
    if (auto parsed = parse_window_states(*text)) states_ = std::move(*parsed);
  }
  return StartOutcome::Continue;
}

bool WindowStateFacility::tracked(const Window& window) const { return !excluded_.count(window.label()); }

void WindowStateFacility::on_window_created(App& app, Window& window) {
  if (!tracked(window)) return;
  live_.insert(window.label());
  auto saved = states_.find(window.label());
  // An all-default entry counts as nothing saved, so such a window is treated as new again.
  if (saved != states_.end() && !saved->second.is_empty()) {
    restore(app, window, saved->second);
    return;
  }
  // Nothing saved yet: remember the window as created, and show it.
  states_[window.label()] = SavedWindowState{};
  record(window);
  window.show();
  window.set_focus();
}

void WindowStateFacility::restore(App& app, Window& window, const SavedWindowState& s) {
  if (flags_ & STATE_DECORATIONS) window.set_decorations(s.decorated);
  // Position is skipped when no corner of the saved rectangle lies on a present monitor.
  if ((flags_ & STATE_POSITION) && lies_on_a_monitor(s, app.monitors())) {
    // A maximized window is placed at the position before its last recorded move (prev_x, prev_y)
    // instead of the last one.
    window.set_position(s.maximized ? PhysicalPosition{s.prev_x, s.prev_y} : PhysicalPosition{s.x, s.y});
  }
  if (flags_ & STATE_SIZE) window.set_size({s.width, s.height});
  if ((flags_ & STATE_MAXIMIZED) && s.maximized) window.set_maximized(true);
  if (flags_ & STATE_FULLSCREEN) window.set_fullscreen(s.fullscreen);
  // A window saved as hidden is not hidden here; it simply stays as it was built.
  if ((flags_ & STATE_VISIBLE) && s.visible) {
    window.show();
    window.set_focus();
  }
}

void WindowStateFacility::record(Window& window) {
  auto current = window.state();
  if (!current) return;
  SavedWindowState& s = states_[window.label()];
  if (flags_ & STATE_MAXIMIZED) s.maximized = current->maximized;
  if (flags_ & STATE_FULLSCREEN) s.fullscreen = current->fullscreen;
  if (flags_ & STATE_DECORATIONS) s.decorated = current->decorated;
  if (flags_ & STATE_VISIBLE) s.visible = current->visible;
  // While the window is maximized or minimized, size and position keep their last normal values.
  if (current->maximized || current->minimized) return;
  if (flags_ & STATE_SIZE) {
    s.width = current->inner_size.width;
    s.height = current->inner_size.height;
  }
  if (flags_ & STATE_POSITION) {
    s.x = current->outer_position.x;
    s.y = current->outer_position.y;
  }
}

void WindowStateFacility::on_window_event(App&, Window& window, WindowEvent& event) {
  if (!tracked(window)) return;
  // operator[] creates an entry for a tracked window that has none yet.
  SavedWindowState& s = states_[window.label()];
  switch (event.kind) {
    case WindowEvent::Kind::Moved: {
      auto current = window.state();
      if (!current || current->minimized || !(flags_ & STATE_POSITION)) return;
      // prev keeps the position before this move, which restore uses for maximized windows.
      s.prev_x = s.x;
      s.prev_y = s.y;
      s.x = event.position.x;
      s.y = event.position.y;
      return;
    }
    case WindowEvent::Kind::Resized: {
      auto current = window.state();
      // Resizes while maximized are ignored, so width and height stay the normal size.
      if (!current || current->minimized || current->maximized || !(flags_ & STATE_SIZE)) return;
      s.width = event.size.width;
      s.height = event.size.height;
      return;
    }
    case WindowEvent::Kind::CloseRequested: record(window); return;
    // The window's entry in states_ stays and is still written at exit.
    case WindowEvent::Kind::Destroyed: live_.erase(window.label()); return;
    case WindowEvent::Kind::Focused: return;
  }
}

void WindowStateFacility::on_exit(App& app) {
  // Windows still open at exit get a final record; closed ones keep what was recorded at their
  // close request.
  for (const auto& label : live_) {
    if (auto window = app.find_window(label)) record(*window);
  }
  std::error_code ec;
  // Errors are ignored here; if the directory cannot be made, the write below fails and its result
  // is also discarded.
  std::filesystem::create_directories(app.data_dir(), ec);
  (void)write_file_atomically(app.data_dir() / file_name_, serialize_window_states(states_));
}

}  // namespace ordavo::shell
