/*
 * Looks up the main window by its label and, if it exists, shows, unminimises and focuses it;
 * otherwise nothing happens.
 */
#include "lib/windows/focus_main_window.h"

#include "config/window_labels.h"
#include "shell/app.h"

namespace ordavo::windows {

void focus_main_window(shell::App& app) {
  auto window = app.find_window(config::MAIN_WINDOW_LABEL);
  if (!window) return;
  window->show();
  window->unminimize();
  window->set_focus();
}

}  // namespace ordavo::windows
