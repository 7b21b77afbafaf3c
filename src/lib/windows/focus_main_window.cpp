#include "lib/windows/focus_main_window.h"

#include "shell/app.h"

namespace ordavo::windows {

void focus_main_window(shell::App& app) {
  auto window = app.find_window("main");
  if (!window) return;
  window->show();
  window->unminimize();
  window->set_focus();
}

}  // namespace ordavo::windows
