#pragma once
// Menus that pages built through the bridge (shell/bridge/menu_commands.h), shown by GTK: popped up
// at a point of the calling view (or at the pointer), set as a window's or every window's menubar, or given to a tray
// icon. An activated item is told to the page that showed the menu ("menu" event, {"id": ...}).
//
// Threading: main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <map>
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
// gtk_predefined_items.h says, the macOS-only ones are left out. Items with an icon show it before their text;
// accelerators are shown beside it (and work as shortcuts where the menu is a window's menubar).
GtkWidget* build_gtk_menu(GtkApp& app, const bridge::MenuNode& menu, bool bar,
                          std::function<void(const std::string& id)> on_activate);

// The menus on screen that follow later changes of their nodes (window menubars, tray menus): a
// place is rebuilt when a node anywhere in its menu changes. A popped-up menu does not follow: it
// is open only for a moment.
class ShownMenus {
 public:
  // Rebuilds the place's widgets; false once the place is gone (it is then forgotten).
  using Rebuild = std::function<bool()>;

  // A later show at the same place (a window's menubar, a tray icon's menu) replaces the earlier.
  void show(const std::string& place, const std::shared_ptr<bridge::MenuNode>& menu, Rebuild rebuild);
  void forget(const std::string& place);
  // After a command changed the node (shell/bridge/menu_commands.h).
  void changed(const bridge::MenuNode& node);

 private:
  struct Place {
    std::weak_ptr<bridge::MenuNode> menu;
    Rebuild rebuild;
  };
  static bool holds(const bridge::MenuNode& menu, const bridge::MenuNode& node);

  std::map<std::string, Place> places_;
};

// menu.popup ({rid, x?, y?, window?}: x and y in the view's CSS pixels; without them at the
// pointer), menu.set_as_window_menu and menu.set_as_app_menu.
void add_menu_display_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app,
                               std::shared_ptr<bridge::ResourceTable> resources, std::shared_ptr<ShownMenus> shown);

}  // namespace ordavo::shell::gtk
