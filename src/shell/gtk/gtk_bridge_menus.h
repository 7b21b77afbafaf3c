#pragma once
// Menus that pages built through the bridge (shell/bridge/menu_commands.h), shown by GTK: popped up
// at a point of the calling view (or at the pointer), set as a window's or every window's menubar, or given to a tray icon. An
// activated item is told to the page that showed the menu ("menu" event, {"id": ...}).
//
// Threading: main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/bridge/bridge_dispatcher.h"
#include "shell/bridge/menu_commands.h"
#include "shell/gtk/gobject_ptr.h"

namespace ordavo::shell::gtk {

class GtkApp;

// A new pixbuf with the image's pixels; null for an image without pixels.
GObjectPtr<GdkPixbuf> new_pixbuf(const bridge::Image& image);

// A GtkMenu (or GtkMenuBar when `bar`) for a bridge menu; on_activate gets the activated item's id.
// Check items keep their node's checked state in step. Separators and the predefined separator
// show as separators (never at an end or doubled); the other predefined items do what
// gtk_predefined_items.h says, the macOS-only ones are left out. Items with an icon show it before their text; accelerators are shown
// beside it (and work as shortcuts where the menu is a window's menubar).
GtkWidget* build_gtk_menu(GtkApp& app, const bridge::MenuNode& menu, bool bar,
                          std::function<void(const std::string& id)> on_activate);

// menu.popup ({rid, x?, y?, window?}: x and y in the view's CSS pixels; without them at the
// pointer), menu.set_as_window_menu and menu.set_as_app_menu.
void add_menu_display_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app,
                               std::shared_ptr<bridge::ResourceTable> resources);

}  // namespace ordavo::shell::gtk
