#pragma once
// The part of every backend that is not platform code: it holds the program's definition and
// runs the facilities' hooks and the program's handlers in their fixed order. The GTK backend and
// the tests' fake backend both drive it, so the order is tested once for both.
// Main thread only.

#include <mutex>
#include <string>

#include "shell/backend.h"

namespace ordavo::shell {

class FacilityHost {
 public:
  explicit FacilityHost(AppDefinition definition) : definition_(std::move(definition)) {}

  const AppDefinition& definition() const { return definition_; }

  // Starts the facilities in registration order; stops at the first that hands over.
  Backend::BuildOutcome start_all(App& app);
  void window_created(App& app, Window& window);
  // Facilities first, then the program's handler. Returns whether a close request was prevented.
  bool window_event(App& app, Window& window, WindowEvent& event);
  // Runs the setup hook; gives the fatal message when it fails.
  Result<void> run_setup(App& app);
  // The exit hooks, in registration order, at most once per process.
  void exit_all(App& app);

 private:
  AppDefinition definition_;
  std::size_t started_ = 0;
  std::once_flag exited_;
};

// "Failed to setup app: " and the error's text.
std::string setup_failure_message(const Error& error);

}  // namespace ordavo::shell
