#include "shell/gtk/gtk_bridge_menus.h"

#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_window.h"

namespace ordavo::shell::gtk {
namespace {

using nlohmann::json;
using Kind = bridge::MenuNode::Kind;
using Activate = std::function<void(const std::string&)>;

// "CmdOrCtrl+Shift+Q" in GTK's form "<Control><Shift>q".
std::string gtk_accelerator(const std::string& accelerator) {
  std::string out, part;
  auto flush = [&](bool last) {
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control" || part == "Cmd") out += "<Control>";
    else if (part == "Shift") out += "<Shift>";
    else if (part == "Alt" || part == "Option") out += "<Alt>";
    else if (part == "Super" || part == "Meta") out += "<Super>";
    else if (last) out += part.size() == 1 ? std::string(1, static_cast<char>(g_ascii_tolower(part[0]))) : part;
    part.clear();
  };
  for (char c : accelerator) {
    if (c == '+') flush(false);
    else part += c;
  }
  flush(true);
  return out;
}

void append_items(GtkApp& app, GtkWidget* shell, const bridge::MenuNode& menu, GtkAccelGroup* accel, const Activate& on);

GtkWidget* build_item(GtkApp& app, const std::shared_ptr<bridge::MenuNode>& node, GtkAccelGroup* accel, const Activate& on) {
  if (node->kind == Kind::Separator || (node->kind == Kind::Predefined && node->predefined == "separator")) {
    return gtk_separator_menu_item_new();
  }
  if (node->kind == Kind::Predefined && node->predefined != "quit") return nullptr;
  std::string text = node->text;
  if (node->kind == Kind::Predefined && text.empty()) text = "退出";
  GtkWidget* item = node->kind == Kind::Check ? gtk_check_menu_item_new_with_mnemonic(text.c_str())
                                              : gtk_menu_item_new_with_mnemonic(text.c_str());
  gtk_widget_set_sensitive(item, node->enabled);
  if (node->kind == Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  if (node->kind == Kind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    append_items(app, sub, *node, accel, on);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    return item;
  }
  if (accel && !node->accelerator.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(gtk_accelerator(node->accelerator).c_str(), &key, &mods);
    if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  }
  struct Target {
    GtkApp* app;
    std::weak_ptr<bridge::MenuNode> node;
    Activate on;
  };
  g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) {
                          auto* t = static_cast<Target*>(data);
                          auto node = t->node.lock();
                          if (!node) return;
                          guarded([&] {
                            if (node->kind == Kind::Check) node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
                            if (node->kind == Kind::Predefined) t->app->exit(0);
                            else t->on(node->id);
                          });
                        }),
                        new Target{&app, node, on}, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
                        GConnectFlags(0));
  return item;
}

void append_items(GtkApp& app, GtkWidget* shell, const bridge::MenuNode& menu, GtkAccelGroup* accel, const Activate& on) {
  for (const auto& child : menu.items) {
    if (GtkWidget* item = build_item(app, child, accel, on)) gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
}

Activate tell_page(const bridge::Caller& caller) {
  std::shared_ptr<bridge::PageChannel> page = caller.page;
  return [page](const std::string& id) {
    if (page) page->deliver("menu", json{{"id", id}});
  };
}

std::shared_ptr<GtkShellWindow> window_of(GtkApp& app, const bridge::BridgeCall& call, const bridge::Caller& caller) {
  std::string label = caller.window_label;
  if (auto given = call.args.find("window"); given != call.args.end() && given->is_string()) label = *given;
  return std::dynamic_pointer_cast<GtkShellWindow>(app.find_window(label));
}

// A menubar for a decorated window; false when the window has no place for one.
bool set_window_menubar(GtkApp& app, GtkShellWindow& window, const bridge::MenuNode& menu, const Activate& on) {
  if (!window.gtk_window() || !window.has_menubar_slot()) return false;
  GtkWidget* bar = build_gtk_menu(app, menu, true, on);
  window.replace_menubar(bar);
  return true;
}

}  // namespace

GtkWidget* build_gtk_menu(GtkApp& app, const bridge::MenuNode& menu, bool bar, Activate on_activate) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  append_items(app, shell, menu, nullptr, on_activate);
  gtk_widget_show_all(shell);
  return shell;
}

void add_menu_display_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app,
                               std::shared_ptr<bridge::ResourceTable> resources) {
  auto menu_of = [resources](const json& args) -> std::shared_ptr<bridge::MenuNode> {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_integer()) return nullptr;
    auto node = resources->get<bridge::MenuNode>(rid->get<bridge::ResourceTable::Rid>());
    return node && (node->kind == Kind::Menu || node->kind == Kind::Submenu) ? node : nullptr;
  };
  dispatcher.add("menu.popup", [&app, menu_of](const bridge::BridgeCall& call, const bridge::Caller& caller, bridge::Reply reply) {
    auto menu = menu_of(call.args);
    if (!menu) return reply(Error("rid must name a menu"));
    auto window = window_of(app, call, caller);
    if (!window || !window->gtk_window()) return reply(Error("window not found"));
    GtkWidget* popup = build_gtk_menu(app, *menu, false, tell_page(caller));
    gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(window->gtk_window()), nullptr);
    // The menu goes away with its widget once it is closed.
    g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                       g_idle_add([](gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; }, shell);
                     }), nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
    reply(json());
  });
  dispatcher.add("menu.set_as_window_menu", [&app, menu_of](const bridge::BridgeCall& call, const bridge::Caller& caller, bridge::Reply reply) {
    auto menu = menu_of(call.args);
    if (!menu) return reply(Error("rid must name a menu"));
    auto window = window_of(app, call, caller);
    if (!window) return reply(Error("window not found"));
    if (!set_window_menubar(app, *window, *menu, tell_page(caller))) return reply(Error("the window has no menubar"));
    reply(json());
  });
  // This desktop shows the application menu as the menubar of each decorated window.
  dispatcher.add("menu.set_as_app_menu", [&app, menu_of](const bridge::BridgeCall& call, const bridge::Caller& caller, bridge::Reply reply) {
    auto menu = menu_of(call.args);
    if (!menu) return reply(Error("rid must name a menu"));
    for (const auto& label : app.window_labels()) {
      if (auto window = std::dynamic_pointer_cast<GtkShellWindow>(app.find_window(label))) {
        set_window_menubar(app, *window, *menu, tell_page(caller));
      }
    }
    reply(json());
  });
}

}  // namespace ordavo::shell::gtk
