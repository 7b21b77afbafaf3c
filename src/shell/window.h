#pragma once
// A window with a web view, found again by its label.
//
// Thread-safety: every method may be called from any thread. Actions (show, navigate, ...) are
// carried to the main thread and do not wait; they fail silently when the window is gone.
// Queries wait for the main thread's answer when called elsewhere. A Window outlives the native
// window it stands for: once that is destroyed, actions do nothing and queries fail.

#include <optional>
#include <string>

#include "core/result.h"
#include "shell/geometry.h"

namespace ordavo::shell {

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;  // acts only when the window is visible and not minimised
  virtual void unminimize() = 0;
  // A close request, as if the user clicked the close button. On the main thread it is handled
  // before close() returns: unless prevented, the window is gone and its label free.
  virtual void close() = 0;
  virtual void set_position(PhysicalPosition position) = 0;
  virtual void set_size(PhysicalSize inner_size) = 0;
  virtual void set_maximized(bool maximized) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void set_decorations(bool decorated) = 0;

  virtual void navigate(const std::string& url) = 0;
  virtual void eval_script(const std::string& script) = 0;  // result ignored

  virtual Result<std::string> current_url() = 0;
  virtual std::optional<Monitor> current_monitor() = 0;

  struct State {
    PhysicalSize inner_size;
    PhysicalPosition outer_position;
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    bool decorated = true;
    bool fullscreen = false;
  };
  virtual Result<State> state() = 0;
};

}  // namespace ordavo::shell
