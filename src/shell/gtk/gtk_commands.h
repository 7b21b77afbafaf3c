#pragma once
// The bridge commands that need the toolkit: window and web-view queries, and the well-known
// directories. Main thread only, like every bridge command.

#include "shell/bridge/bridge_dispatcher.h"

namespace ordavo::shell::gtk {

class GtkApp;

void add_gtk_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app);

}  // namespace ordavo::shell::gtk
