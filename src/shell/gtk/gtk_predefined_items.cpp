/*
 * Maps predefined item names to a standard action, the text shown for it and its accelerator, and
 * carries out standard actions for a window. find_predefined_item scans ENTRIES by name and adds
 * the product name to About's text. perform_standard_item runs Quit and About without needing a
 * window. It turns editing items into WebKit editing commands on a web view found in the window.
 * It applies the window-state items to the GtkWindow directly.
 */
#include "shell/gtk/gtk_predefined_items.h"

#include <webkit2/webkit2.h>

#include <array>

#include "shell/gtk/gtk_app.h"

namespace ordavo::shell::gtk {
namespace {

// name is the string pages ask for; text and accelerator are what find_predefined_item hands back
// as the defaults.
struct Entry {
  std::string_view name;
  StandardItem action;
  const char* text;
  const char* accelerator;
};

// Lookup is by name only, so a name missing from this table, including the items with no Linux
// counterpart, makes find_predefined_item return nothing.
constexpr std::array<Entry, 12> ENTRIES{{
    {"about", StandardItem::About, "关于", ""},
    {"quit", StandardItem::Quit, "退出", "CmdOrCtrl+Q"},
    {"undo", StandardItem::Undo, "撤销", "CmdOrCtrl+Z"},
    {"redo", StandardItem::Redo, "重做", "CmdOrCtrl+Shift+Z"},
    {"cut", StandardItem::Cut, "剪切", "CmdOrCtrl+X"},
    {"copy", StandardItem::Copy, "复制", "CmdOrCtrl+C"},
    {"paste", StandardItem::Paste, "粘贴", "CmdOrCtrl+V"},
    {"select_all", StandardItem::SelectAll, "全选", "CmdOrCtrl+A"},
    {"minimize", StandardItem::Minimize, "最小化", "CmdOrCtrl+M"},
    {"maximize", StandardItem::Maximize, "缩放", ""},
    {"fullscreen", StandardItem::Fullscreen, "全屏", "F11"},
    {"close_window", StandardItem::CloseWindow, "关闭窗口", "CmdOrCtrl+W"},
}};

// Null for every item that is not an editing command; perform_standard_item then goes on to the
// window actions.
const char* editing_command(StandardItem item) {
  switch (item) {
    case StandardItem::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardItem::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case StandardItem::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case StandardItem::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case StandardItem::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardItem::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

// The focused web view of the window, else its first one.
WebKitWebView* web_view_of(GtkWidget* widget) {
  // Depth-first over the container tree in child order, stopping at the first web view found; a
  // non-container leaf ends that branch with null.
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = web_view_of(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

}  // namespace

std::optional<PredefinedItem> find_predefined_item(std::string_view name, const std::string& product_name) {
  for (const Entry& e : ENTRIES) {
    if (e.name != name) continue;
    std::string text = e.text;
    if (e.action == StandardItem::About) text += " " + product_name;
    return PredefinedItem{e.action, text, e.accelerator};
  }
  return std::nullopt;
}

void perform_standard_item(GtkApp& app, StandardItem item, GtkWindow* window) {
  // Quit and About run before the null-window check, so they also work from a tray's menu.
  if (item == StandardItem::Quit) return app.quit(0, false);
  if (item == StandardItem::About) {
    const auto& c = app.settings();
    gtk_show_about_dialog(window, "program-name", c.product_name.c_str(), "version", c.version.c_str(), "comments",
                          c.package_description.c_str(), nullptr);
    return;
  }
  if (!window) return;
  if (const char* command = editing_command(item)) {
    GtkWidget* focus = gtk_window_get_focus(window);
    // With nothing focused, the window's first web view gets the command. A focused widget that is
    // not a web view, such as an entry, gets no command, so its own key handling stays in charge.
    WebKitWebView* view = !focus                      ? web_view_of(GTK_WIDGET(window))
                          : WEBKIT_IS_WEB_VIEW(focus) ? WEBKIT_WEB_VIEW(focus)
                                                      : nullptr;
    if (view) webkit_web_view_execute_editing_command(view, command);
    return;
  }
  switch (item) {
    case StandardItem::Minimize: gtk_window_iconify(window); break;
    case StandardItem::Maximize:
      // Zoom toggles: a maximized window is restored, any other is maximized.
      gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      break;
    case StandardItem::Fullscreen: {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      // A window not yet realized has no GdkWindow; it counts as not fullscreen and is made
      // fullscreen.
      bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
      full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
      break;
    }
    case StandardItem::CloseWindow: gtk_window_close(window); break;
    default: break;
  }
}

}  // namespace ordavo::shell::gtk
