#pragma once
// The predefined menu items that pages may put into their menus ("predefined" kind, by name), as
// this desktop has them: the text and shortcut they show and what they do. The macOS-only ones
// (services, hide, hide others, show all, bring all to front) have no counterpart and are left
// out of the menus. Main thread only.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

namespace ordavo::shell::gtk {

class GtkApp;

enum class PredefinedAction { About, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize, Fullscreen, CloseWindow };

struct PredefinedItem {
  PredefinedAction action;
  std::string text;         // shown when the page gives none
  std::string accelerator;  // "CmdOrCtrl+Z" and the like; empty: none
};

// Nothing for an unknown name or one this desktop lacks.
std::optional<PredefinedItem> find_predefined_item(std::string_view name, const std::string& product_name);

// Runs the item for the window whose menu held it (null: a tray's menu, no window of its own; the
// window actions then do nothing). Editing acts on the window's web view.
void perform_predefined_item(GtkApp& app, PredefinedAction action, GtkWindow* window);

}  // namespace ordavo::shell::gtk
