// The application menu as a GTK menubar. GTK has no global application menu outside a
// GtkApplication, so every framed window carries its own copy at the top. Items the platform does
// not have (Services, Hide, Hide Others) are left out, with the separators they leave behind.

#include <gdk/gdkkeysyms.h>

#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_predefined_items.h"
#include "shell/gtk/gtk_window.h"

namespace ordavo::shell::gtk {
namespace {

// mods is read only when key is nonzero, since make_item adds an accelerator only then.
struct StandardAction {
  const char* label;
  guint key;  // 0: no shortcut
  GdkModifierType mods;
};

// Returns nothing for Services, Hide and HideOthers; make_item then returns null and make_submenu
// skips the item. About has no shortcut, and make_item adds the product name to its label.
std::optional<StandardAction> standard_action(StandardItem item) {
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  switch (item) {
    case StandardItem::About: return StandardAction{"About", 0, {}};
    case StandardItem::Quit: return StandardAction{"Quit", GDK_KEY_q, ctrl};
    case StandardItem::CloseWindow: return StandardAction{"Close Window", GDK_KEY_w, ctrl};
    case StandardItem::Undo: return StandardAction{"Undo", GDK_KEY_z, ctrl};
    case StandardItem::Redo: return StandardAction{"Redo", GDK_KEY_z, ctrl_shift};
    case StandardItem::Cut: return StandardAction{"Cut", GDK_KEY_x, ctrl};
    case StandardItem::Copy: return StandardAction{"Copy", GDK_KEY_c, ctrl};
    case StandardItem::Paste: return StandardAction{"Paste", GDK_KEY_v, ctrl};
    case StandardItem::SelectAll: return StandardAction{"Select All", GDK_KEY_a, ctrl};
    case StandardItem::Fullscreen: return StandardAction{"Toggle Full Screen", GDK_KEY_F11, {}};
    case StandardItem::Minimize: return StandardAction{"Minimize", GDK_KEY_m, ctrl};
    case StandardItem::Maximize: return StandardAction{"Zoom", 0, {}};
    case StandardItem::Services:
    case StandardItem::Hide:
    case StandardItem::HideOthers: break;  // no Linux counterpart
  }
  return std::nullopt;
}

// One is allocated per menu widget in make_item and deleted by the signal's destroy notify, so it
// lives exactly as long as the connection. The MenuItem is copied in, so later changes to the menu
// do not reach an already built menubar.
struct ItemContext {
  GtkApp* app;
  GtkWindow* window;  // the window whose menubar holds the item
  MenuItem item;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* ctx = static_cast<ItemContext*>(data);
  guarded([&] {
    // Separators never get here, because make_submenu skips them, so any item that is not custom
    // is a standard one.
    if (ctx->item.kind == MenuItem::Kind::Custom) {
      ctx->app->menu_item_activated(ctx->item.id);
    } else {
      perform_standard_item(*ctx->app, ctx->item.standard, ctx->window);
    }
  });
}

// Returns null only for a standard item that standard_action does not know. Custom items take
// their text, enabled flag and accelerator from the menu; an accelerator string that
// gtk_accelerator_parse rejects leaves key at 0, so no shortcut is added. Standard items are
// always enabled.
GtkWidget* make_item(GtkApp& app, GtkWindow* window, GtkAccelGroup* accel, const MenuItem& item) {
  std::string label;
  guint key = 0;
  GdkModifierType mods{};
  bool enabled = true;
  if (item.kind == MenuItem::Kind::Custom) {
    label = item.text;
    enabled = item.enabled;
    if (!item.accelerator.empty()) gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
  } else {
    auto action = standard_action(item.standard);
    if (!action) return nullptr;
    label = action->label;
    if (item.standard == StandardItem::About) label += " " + app.settings().product_name;
    key = action->key;
    mods = action->mods;
  }
  GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
  gtk_widget_set_sensitive(widget, enabled);
  if (key) gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_item_activate), new ItemContext{&app, window, item},
      [](gpointer p, GClosure*) { delete static_cast<ItemContext*>(p); }, GConnectFlags{});
  return widget;
}

GtkWidget* make_submenu(GtkApp& app, GtkWindow* window, GtkAccelGroup* accel, const Submenu& submenu) {
  GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
  gtk_widget_set_sensitive(top, submenu.enabled);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  // separator_pending becomes true only after a visible item has been appended, and the next
  // visible item clears it. This drops leading, trailing and doubled separators. Example: [Sep,
  // Hide, Sep, Copy, Sep]: any is false at both of the first separators and Hide is skipped, so
  // Copy goes in with no separator before it; the last separator sets pending, but no item
  // follows, so the menu holds only Copy.
  bool separator_pending = false, any = false;
  for (const MenuItem& item : submenu.items) {
    if (item.kind == MenuItem::Kind::Separator) {
      separator_pending = any;
      continue;
    }
    GtkWidget* widget = make_item(app, window, accel, item);
    if (!widget) continue;
    if (separator_pending) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    separator_pending = false;
    any = true;
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  return top;
}

}  // namespace

// Copies the menu under the lock so the widgets are built without holding mutex_; returns null
// when no menu has been set. Each call makes a new accel group, so a window's shortcuts reach only
// its own menubar.
GtkWidget* GtkApp::build_menubar(GtkWindow* window) {
  std::optional<Menu> menu;
  {
    std::lock_guard lock(mutex_);
    menu = menu_;
  }
  if (!menu) return nullptr;
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);
  g_object_unref(accel);  // the window holds it
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : menu->submenus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), make_submenu(*this, window, accel, submenu));
  }
  return bar;
}

// Stores the menu and then rebuilds the menubar of each window that has a slot for one. The
// windows are copied out under the lock as shared_ptrs, so they stay alive while GTK works on them
// after the lock is released.
Result<void> GtkApp::set_menu(const Menu& menu) {
  if (!is_main_thread()) return Error("the menu is set on the main thread");
  std::vector<std::shared_ptr<GtkShellWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    menu_ = menu;
    for (auto& [label, window] : windows_) windows.push_back(window);
  }
  for (auto& window : windows) {
    if (window->has_menubar_slot()) {
      if (GtkWidget* bar = build_menubar(window->gtk_window())) window->replace_menubar(bar);
    }
  }
  return success();
}

void GtkApp::set_menu_handler(MenuHandler handler) {
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

// The handler is copied under the lock and called after the lock is released, so the handler runs
// without holding mutex_ and may itself call set_menu_handler or set_menu.
void GtkApp::menu_item_activated(const std::string& id) {
  MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = menu_handler_;
  }
  if (handler) handler(*this, id);
}

}  // namespace ordavo::shell::gtk
