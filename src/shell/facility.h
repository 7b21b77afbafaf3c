#pragma once
// A shell facility: a module with hooks the shell calls over the application's life.
// Every hook runs on the main thread.

#include <string_view>

#include "shell/events.h"

namespace ordavo::shell {

class App;
class Window;

class Facility {
 public:
  enum class StartOutcome {
    Continue,
    HandOver,  // another instance takes over: start nothing more, end the process with status 0
  };

  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;

  // While the application is built, in registration order, before the setup hook and any window.
  virtual StartOutcome on_start(App&) { return StartOutcome::Continue; }
  // Right after a window was created, before it is handed to whoever created it.
  virtual void on_window_created(App&, Window&) {}
  // Every event of every window, before the application's own window-event handler.
  virtual void on_window_event(App&, Window&, WindowEvent&) {}
  // Once, when the process ends through a quit (menu, signal, App::exit).
  virtual void on_exit(App&) {}
};

}  // namespace ordavo::shell
