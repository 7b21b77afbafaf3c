/*
 * Runs the facilities' hooks for a backend. start_all counts how many facilities it reached, and
 * every later hook goes only to those, so facilities after a hand-over never get any hook.
 */
#include "shell/facility_host.h"

namespace ordavo::shell {

Backend::BuildOutcome FacilityHost::start_all(App& app) {
  for (auto& facility : definition_.facilities) {
    // Counted before on_start, so a facility that hands over still counts as started and later
    // gets its exit hook.
    ++started_;
    if (facility->on_start(app) == Facility::StartOutcome::HandOver) return Backend::BuildOutcome::HandedOver;
  }
  return Backend::BuildOutcome::Built;
}

void FacilityHost::window_created(App& app, Window& window) {
  for (std::size_t i = 0; i < started_; ++i) definition_.facilities[i]->on_window_created(app, window);
}

bool FacilityHost::window_event(App& app, Window& window, WindowEvent& event) {
  for (std::size_t i = 0; i < started_; ++i) definition_.facilities[i]->on_window_event(app, window, event);
  if (definition_.on_window_event) definition_.on_window_event(app, window, event);
  // Only a CloseRequested event reports prevention; a flag set on any other kind of event is
  // ignored.
  return event.kind == WindowEvent::Kind::CloseRequested && event.close_prevented;
}

Result<void> FacilityHost::run_setup(App& app) {
  if (!definition_.setup) return success();
  auto result = definition_.setup(app);
  if (!result) return Error(setup_failure_message(result.error()));
  return success();
}

void FacilityHost::exit_all(App& app) {
  // call_once makes every call after the first do nothing.
  std::call_once(exited_, [&] {
    for (std::size_t i = 0; i < started_; ++i) definition_.facilities[i]->on_exit(app);
  });
}

std::string setup_failure_message(const Error& error) { return "Failed to setup app: " + error.display(); }

}  // namespace ordavo::shell
