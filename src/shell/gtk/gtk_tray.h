#pragma once
// The tray commands with libayatana-appindicator (StatusNotifierItem): tray icons held as
// resources, with an icon (an image resource, written as a PNG file the desktop's tray reads),
// a menu of the bridge's menus (exported by the library over com.canonical.dbusmenu), a title
// (the item's label), a tooltip (the item's Title) and visibility (its status). Menu activations are told to the page
// that set the menu ("menu" event). Main thread only.

#include <memory>

#include "shell/bridge/bridge_dispatcher.h"
#include "shell/bridge/resource_table.h"

namespace ordavo::shell::gtk {

class GtkApp;

class ShownMenus;

// A tray icon's menu follows later changes of its nodes through `shown`.
void add_tray_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app,
                       std::shared_ptr<bridge::ResourceTable> resources, std::shared_ptr<ShownMenus> shown);

}  // namespace ordavo::shell::gtk
