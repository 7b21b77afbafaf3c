#include "shell/bridge/shell_commands.h"

#include "shell/bridge/notification_commands.h"

namespace ordavo::shell::bridge {

void add_shell_commands(BridgeDispatcher& dispatcher, App& app, DesktopNotifier& notifier) {
  // A click on a notification brings the main window to the front, like a second launch does.
  add_notification_commands(dispatcher, notifier, [&app] {
    if (auto main = app.find_window("main")) {
      main->show();
      main->unminimize();
      main->set_focus();
    }
  });
}

}  // namespace ordavo::shell::bridge
