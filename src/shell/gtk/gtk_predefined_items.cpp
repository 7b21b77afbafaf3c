#include "shell/gtk/gtk_predefined_items.h"

#include <webkit2/webkit2.h>

#include <array>

#include "config/client_config.h"
#include "shell/gtk/gtk_app.h"

namespace ordavo::shell::gtk {
namespace {

struct Entry {
  std::string_view name;
  PredefinedAction action;
  const char* text;
  const char* accelerator;
};

constexpr std::array<Entry, 12> ENTRIES{{
    {"about", PredefinedAction::About, "关于", ""},
    {"quit", PredefinedAction::Quit, "退出", "CmdOrCtrl+Q"},
    {"undo", PredefinedAction::Undo, "撤销", "CmdOrCtrl+Z"},
    {"redo", PredefinedAction::Redo, "重做", "CmdOrCtrl+Shift+Z"},
    {"cut", PredefinedAction::Cut, "剪切", "CmdOrCtrl+X"},
    {"copy", PredefinedAction::Copy, "复制", "CmdOrCtrl+C"},
    {"paste", PredefinedAction::Paste, "粘贴", "CmdOrCtrl+V"},
    {"select_all", PredefinedAction::SelectAll, "全选", "CmdOrCtrl+A"},
    {"minimize", PredefinedAction::Minimize, "最小化", "CmdOrCtrl+M"},
    {"maximize", PredefinedAction::Maximize, "缩放", ""},
    {"fullscreen", PredefinedAction::Fullscreen, "全屏", "F11"},
    {"close_window", PredefinedAction::CloseWindow, "关闭窗口", "CmdOrCtrl+W"},
}};

const char* editing_command(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedAction::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case PredefinedAction::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedAction::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedAction::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedAction::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

// The focused web view of the window, else its first one.
WebKitWebView* web_view_of(GtkWidget* widget) {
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
    if (e.action == PredefinedAction::About) text += " " + product_name;
    return PredefinedItem{e.action, text, e.accelerator};
  }
  return std::nullopt;
}

void perform_predefined_item(GtkApp& app, PredefinedAction action, GtkWindow* window) {
  if (action == PredefinedAction::Quit) return app.quit(0, false);
  if (action == PredefinedAction::About) {
    const auto& c = app.config();
    gtk_show_about_dialog(window, "program-name", c.product_name.c_str(), "version", c.version.c_str(), "comments",
                          c.package_description.c_str(), nullptr);
    return;
  }
  if (!window) return;
  if (const char* command = editing_command(action)) {
    GtkWidget* focus = gtk_window_get_focus(window);
    WebKitWebView* view = focus && WEBKIT_IS_WEB_VIEW(focus) ? WEBKIT_WEB_VIEW(focus) : web_view_of(GTK_WIDGET(window));
    if (view) webkit_web_view_execute_editing_command(view, command);
    return;
  }
  switch (action) {
    case PredefinedAction::Minimize: gtk_window_iconify(window); break;
    case PredefinedAction::Maximize:
      gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      break;
    case PredefinedAction::Fullscreen: {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
      full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
      break;
    }
    case PredefinedAction::CloseWindow: gtk_window_close(window); break;
    default: break;
  }
}

}  // namespace ordavo::shell::gtk
