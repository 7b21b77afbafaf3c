#pragma once
// Window events and run events of the event loop.

#include "shell/geometry.h"

namespace ordavo::shell {

struct WindowEvent {
  enum class Kind { CloseRequested, Moved, Resized, Focused, Destroyed };
  Kind kind;
  PhysicalPosition position;  // Moved: the new outer position
  PhysicalSize size;          // Resized: the new inner size

  // CloseRequested only: a handler sets this to keep the window open.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

// Application event emitted by the backend when the desktop reports that the network has come
// back (it was unavailable and is available now). Empty payload.
inline constexpr const char* NETWORK_AVAILABLE_EVENT = "network://available";

enum class RunEvent {
  Ready,          // the application is built and the loop runs; the setup hook has just run
  Reopen,         // the user activated the running application again
  ExitRequested,  // a quit was asked for (menu, signal); the program never cancels it
  Exit,           // the loop is ending; facilities' exit hooks have run
};

}  // namespace ordavo::shell
