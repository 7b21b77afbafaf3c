#pragma once
// The sixteen notification commands, backed by a DesktopNotifier.
//
// What permission means here: granted while the desktop's notification service answers (on Linux,
// a service on the session bus); "denied" otherwise. There is nothing to ask the user: the desktop
// itself lets the user silence applications.
//
// A page names its notifications by numbers of its own; the commands keep them per document (the
// page id of the call), so one page can neither see nor close another's. A click on a
// notification brings the main window to the front and is told to the document that made it.

#include <functional>
#include <memory>

#include "shell/bridge/bridge_dispatcher.h"
#include "shell/bridge/desktop_notifier.h"

namespace ordavo::shell::bridge {

// Adds the notification commands to `dispatcher`. `bring_main_window_forward` runs on a click.
// The commands share state that lives as long as the dispatcher's handlers.
void add_notification_commands(BridgeDispatcher& dispatcher, DesktopNotifier& notifier,
                               std::function<void()> bring_main_window_forward);

}  // namespace ordavo::shell::bridge
