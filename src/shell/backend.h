#pragma once
// What the program hands the platform backend, and the backend itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/app.h"
#include "shell/capability_grants.h"
#include "shell/events.h"
#include "shell/facility.h"
#include "shell/shell_settings.h"

namespace ordavo::shell {

// A response of the embedded-pages origin.
struct EmbeddedResponse {
  std::vector<unsigned char> body;
  std::string content_type;
};

struct AppDefinition {
  ShellSettings settings;
  // Answers every request of the embedded-pages origin (any thread); nothing: not found.
  std::function<std::optional<EmbeddedResponse>(const std::string& url)> serve_embedded;
  // Which window and page origin may call which command through the script bridge; none: no page
  // may call anything.
  const CapabilityTable* capabilities = nullptr;
  std::vector<std::unique_ptr<Facility>> facilities;  // started in this order
  std::function<void(App&, Window&, WindowEvent&)> on_window_event;
  std::function<Result<void>(App&)> setup;  // once, on the main thread, when the loop is ready
};

class Backend {
 public:
  enum class BuildOutcome { Built, HandedOver };

  virtual ~Backend() = default;

  // Builds the application: starts the facilities in order. A facility that hands over to another
  // instance stops the build (HandedOver); nothing else starts and no window is created.
  virtual Result<BuildOutcome> build(AppDefinition definition) = 0;

  // Runs the event loop until the process is to end; returns the exit status. The setup hook runs
  // at Ready; an error from it is fatal ("Failed to setup app: " and its text). Every run event is
  // also given to on_run_event.
  virtual int run(std::function<void(App&, RunEvent)> on_run_event) = 0;
};

}  // namespace ordavo::shell
