#pragma once
// The standard menu items as this desktop has them: what they do, for the application menu and for
// the predefined items pages may put into their menus ("predefined" kind, by name), with the text
// and shortcut those show. The macOS-only ones (services, hide, hide others, show all, bring all
// to front) have no counterpart and are left out of the menus. Main thread only.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/menu.h"

namespace ordavo::shell::gtk {

class GtkApp;

struct PredefinedItem {
  StandardItem action;
  std::string text;         // shown when the page gives none
  std::string accelerator;  // "CmdOrCtrl+Z" and the like; empty: none
};

// Nothing for an unknown name or one this desktop lacks.
std::optional<PredefinedItem> find_predefined_item(std::string_view name, const std::string& product_name);

// Runs the item for the window whose menu held it (null: a tray's menu, no window of its own; the
// window actions then do nothing). Editing acts on the window's focused web view, or on its web
// view when nothing has the focus; a focused plain GTK entry (a dialog's) keeps its own keys.
void perform_standard_item(GtkApp& app, StandardItem item, GtkWindow* window);

}  // namespace ordavo::shell::gtk
