#pragma once
// The commands this platform implements, added to a dispatcher for the application.

#include "shell/app.h"
#include "shell/bridge/bridge_dispatcher.h"
#include "shell/bridge/desktop_notifier.h"

namespace ordavo::shell::bridge {

// Main thread, before the first call. `app` and `notifier` outlive the dispatcher.
void add_shell_commands(BridgeDispatcher& dispatcher, App& app, DesktopNotifier& notifier);

}  // namespace ordavo::shell::bridge
