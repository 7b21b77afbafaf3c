#pragma once
// Remembers where each window was and how it looked, and puts it back there on the next start.
// All hooks run on the main thread; failures are silent by design (a lost position is no reason
// to bother the user).

#include <set>
#include <string>
#include <vector>

#include "shell/facility.h"
#include "shell/window_state.h"

namespace ordavo::shell {

class WindowStateFacility final : public Facility {
 public:
  WindowStateFacility(std::uint32_t flags, std::vector<std::string> excluded_labels,
                      std::string file_name = WINDOW_STATE_FILE_NAME);

  std::string_view name() const override { return "window-state"; }
  StartOutcome on_start(App& app) override;
  void on_window_created(App& app, Window& window) override;
  void on_window_event(App& app, Window& window, WindowEvent& event) override;
  void on_exit(App& app) override;

  const SavedWindowStates& states() const { return states_; }

 private:
  bool tracked(const Window& window) const;
  void restore(App& app, Window& window, const SavedWindowState& saved);
  void record(Window& window);

  std::uint32_t flags_;
  std::set<std::string, std::less<>> excluded_;
  std::string file_name_;
  SavedWindowStates states_;
  std::set<std::string, std::less<>> live_;  // tracked windows not yet destroyed
};

}  // namespace ordavo::shell
