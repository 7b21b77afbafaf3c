/*
 * Builds GTK menus and menubars from the bridge's menu nodes and registers the bridge commands
 * that show them as a popup, as one window's menubar, or as the menubar of every window.
 * build_gtk_menu makes the menu shell and stores an accelerator group on it, then append_items and
 * build_item turn each node into a widget, recursing into submenus. An activated item either runs
 * its predefined standard action or sends the node's id to the calling page as a "menu" event.
 * ShownMenus records each place a menu is shown, with a rebuild callback, so a change to a node
 * inside that menu rebuilds the menubar; places whose menu, window or menubar is gone are dropped.
 */
#include "shell/gtk/gtk_bridge_menus.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "shell/bridge/image_commands.h"
#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_predefined_items.h"
#include "shell/gtk/gtk_window.h"

namespace ordavo::shell::gtk {
namespace {

using nlohmann::json;
using Kind = bridge::MenuNode::Kind;
using Activate = std::function<void(const std::string&)>;

// A menu's accelerator group, held by its top menu shell.
constexpr const char* ACCEL_GROUP_KEY = "ordavo-accel-group";

// "CmdOrCtrl+Shift+Q" in GTK's form "<Control><Shift>q".
std::string gtk_accelerator(const std::string& accelerator) {
  // out collects GTK's modifier tags and then the key; part holds the text read since the last
  // '+'.
  std::string out, part;
  // Turns one part into a tag. Only the last part may become the key, so an unknown word before
  // the last '+' is dropped. For "CmdOrCtrl+Shift+Q" this gives "<Control>", then "<Shift>", then
  // "q", because a one-character key is lowercased.
  auto flush = [&](bool last) {
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control" || part == "Cmd")
      out += "<Control>";
    else if (part == "Shift")
      out += "<Shift>";
    else if (part == "Alt" || part == "Option")
      out += "<Alt>";
    else if (part == "Super" || part == "Meta")
      out += "<Super>";
    else if (last)
      out += part.size() == 1 ? std::string(1, static_cast<char>(g_ascii_tolower(part[0]))) : part;
    part.clear();
  };
  for (char c : accelerator) {
    if (c == '+')
      flush(false);
    else
      part += c;
  }
  // The text after the last '+' is the key. After a trailing '+' that text is empty, so only
  // modifiers remain, and build_item then adds no shortcut because the parsed key is 0.
  flush(true);
  return out;
}

// Declared ahead because build_item calls it for a submenu, and it calls build_item for each
// child.
void append_items(GtkApp& app, GtkWidget* shell, const bridge::MenuNode& menu, GtkAccelGroup* accel,
                  const Activate& on);

// The icon at the size of menu icons, keeping its proportions.
GtkWidget* menu_icon(const bridge::Image& image) {
  GObjectPtr<GdkPixbuf> full = new_pixbuf(image);
  // A malformed image yields no pixbuf, so the item shows no icon.
  if (!full) return nullptr;
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  // Scales the longer side to the theme's menu icon size. With a size of 16, a 32x16 image gives a
  // factor of 0.5 and comes out 16x8. A 160x4 image gives 16x0.4, which rounds to 0 and is raised
  // to 1 pixel.
  double factor = static_cast<double>(size) / std::max(image.width, image.height);
  GObjectPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(full.get(), std::max(1, static_cast<int>(image.width * factor + 0.5)),
                              std::max(1, static_cast<int>(image.height * factor + 0.5)), GDK_INTERP_BILINEAR));
  // Scaling can fail; the item is then built without an icon.
  return scaled ? gtk_image_new_from_pixbuf(scaled.get()) : nullptr;
}

// A menu item whose label shows its accelerator, with the icon (when it has one) before the text.
GtkWidget* labelled_item(const bridge::MenuNode& node, const std::string& text) {
  // A check node gets a check menu item, so its toggle state shows and can be read back when it is
  // activated.
  GtkWidget* item = node.kind == Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // With the item as its accel widget, the label shows the shortcut added later in build_item. An
  // underscore in the text marks the mnemonic letter.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  GtkWidget* icon = node.icon ? menu_icon(*node.icon) : nullptr;
  if (!icon) {
    gtk_container_add(GTK_CONTAINER(item), label);
    return item;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_add(GTK_CONTAINER(box), icon);
  // The label is packed at the end and expands, so it fills the space after the icon.
  gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// The window whose menu holds the item: up through the menus' attach widgets (a popup's window,
// a menubar's item); null for a tray's menu.
GtkWindow* window_of_item(GtkWidget* widget) {
  while (widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    // At a menu, the walk jumps to its attach widget: the window for a popup, or the parent item
    // for a submenu or a menubar's menu. It stops at the first widget that has no parent.
    if (parent && GTK_IS_MENU(parent)) {
      widget = gtk_menu_get_attach_widget(GTK_MENU(parent));
    } else if (parent) {
      widget = parent;
    } else {
      return GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
    }
  }
  return nullptr;
}

GtkWidget* build_item(GtkApp& app, const std::shared_ptr<bridge::MenuNode>& node, GtkAccelGroup* accel,
                      const Activate& on) {
  // A predefined "separator" is built the same way as a plain separator.
  if (node->kind == Kind::Separator || (node->kind == Kind::Predefined && node->predefined == "separator")) {
    return gtk_separator_menu_item_new();
  }
  std::optional<PredefinedItem> predefined;
  if (node->kind == Kind::Predefined) {
    predefined = find_predefined_item(node->predefined, app.settings().product_name);
    // An unknown predefined name builds nothing, and append_items skips it.
    if (!predefined) return nullptr;
  }
  // The node's own text and accelerator win over the predefined defaults unless they are empty.
  std::string text = predefined && node->text.empty() ? predefined->text : node->text;
  std::string accelerator = predefined && node->accelerator.empty() ? predefined->accelerator : node->accelerator;
  GtkWidget* item = labelled_item(*node, text);
  gtk_widget_set_sensitive(item, node->enabled);
  if (node->kind == Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  if (node->kind == Kind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    // Submenus share the top menu's accelerator group, so shortcuts of nested items work for the
    // whole menu.
    gtk_menu_set_accel_group(GTK_MENU(sub), accel);
    append_items(app, sub, *node, accel, on);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    // A submenu item only opens its submenu. It gets no shortcut and no activate handler.
    return item;
  }
  if (!accelerator.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(gtk_accelerator(accelerator).c_str(), &key, &mods);
    // If the accelerator does not parse, key stays 0 and no shortcut is added.
    if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  }
  // Owned by the signal connection and deleted by its destroy notify. The node is held weakly, so
  // once it is released elsewhere, activation does nothing.
  struct Target {
    GtkApp* app;
    std::weak_ptr<bridge::MenuNode> node;
    Activate on;
    std::optional<StandardItem> predefined;
  };
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) {
        auto* t = static_cast<Target*>(data);
        auto node = t->node.lock();
        if (!node) return;
        guarded([&] {
          // The node's checked state is updated before the action runs, so a later rebuild shows
          // the current state.
          if (node->kind == Kind::Check) node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
          if (t->predefined)
            perform_standard_item(*t->app, *t->predefined, window_of_item(GTK_WIDGET(widget)));
          else
            t->on(node->id);
        });
      }),
      new Target{&app, node, on, predefined ? std::optional(predefined->action) : std::nullopt},
      [](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
  return item;
}

// Separators only between items: those that items left out (macOS-only ones) would leave at an
// end or doubled are dropped.
void append_items(GtkApp& app, GtkWidget* shell, const bridge::MenuNode& menu, GtkAccelGroup* accel,
                  const Activate& on) {
  // pending_separator holds at most one separator until a real item follows it. any records
  // whether an item has been appended yet.
  GtkWidget* pending_separator = nullptr;
  bool any = false;
  for (const auto& child : menu.items) {
    GtkWidget* item = build_item(app, child, accel, on);
    if (!item) continue;
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      // A leading separator, or a second one in a row, is sunk and released, which destroys it
      // because it was never added. For example [sep, A, sep, sep, B, sep] gives A, sep, B.
      if (!any || pending_separator) {
        g_object_ref_sink(item);
        g_object_unref(item);
      } else {
        pending_separator = item;
      }
      continue;
    }
    if (pending_separator) gtk_menu_shell_append(GTK_MENU_SHELL(shell), pending_separator);
    pending_separator = nullptr;
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    any = true;
  }
  // A trailing separator is destroyed the same way.
  if (pending_separator) {
    g_object_ref_sink(pending_separator);
    g_object_unref(pending_separator);
  }
}

Activate tell_page(const bridge::Caller& caller) {
  // Copies the caller's page channel. Activation sends {"id": id} as the "menu" event to it; a
  // caller without a page hears nothing.
  std::shared_ptr<bridge::PageChannel> page = caller.page;
  return [page](const std::string& id) {
    if (page) page->deliver("menu", json{{"id", id}});
  };
}

std::shared_ptr<GtkShellWindow> window_of(GtkApp& app, const bridge::BridgeCall& call, const bridge::Caller& caller) {
  std::string label = caller.window_label;
  // A string "window" argument picks the target window, otherwise the caller's own window. The
  // cast gives null for an unknown label.
  if (auto given = call.args.find("window"); given != call.args.end() && given->is_string()) label = *given;
  return std::dynamic_pointer_cast<GtkShellWindow>(app.find_window(label));
}

// A menubar for a decorated window; null when the window has no place for one. The menubar's
// keyboard shortcuts work in the window while the menubar is in it.
GtkWidget* set_window_menubar(GtkApp& app, GtkShellWindow& window, const bridge::MenuNode& menu, const Activate& on) {
  if (!window.gtk_window() || !window.has_menubar_slot()) return nullptr;
  GtkWidget* bar = build_gtk_menu(app, menu, true, on);
  // Moves the accelerator group with the bar. When the bar's toplevel changes, the group is
  // removed from the previous window and added to the new one, so shortcuts work only in the
  // window that holds the bar.
  g_signal_connect(bar, "hierarchy-changed", G_CALLBACK(+[](GtkWidget* bar, GtkWidget* previous, gpointer) {
                     auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(bar), ACCEL_GROUP_KEY));
                     if (GTK_IS_WINDOW(previous)) gtk_window_remove_accel_group(GTK_WINDOW(previous), accel);
                     GtkWidget* top = gtk_widget_get_toplevel(bar);
                     if (GTK_IS_WINDOW(top)) gtk_window_add_accel_group(GTK_WINDOW(top), accel);
                   }),
                   nullptr);
  window.replace_menubar(bar);
  return bar;
}

// A widget known as long as it lives.
class WidgetWatch {
 public:
  // A weak reference, so watching does not keep the menubar alive.
  explicit WidgetWatch(GtkWidget* widget) { g_weak_ref_init(&ref_, widget); }
  ~WidgetWatch() { g_weak_ref_clear(&ref_); }
  WidgetWatch(const WidgetWatch&) = delete;
  WidgetWatch& operator=(const WidgetWatch&) = delete;
  bool alive() {
    GObject* object = static_cast<GObject*>(g_weak_ref_get(&ref_));
    if (object) g_object_unref(object);
    return object != nullptr;
  }
  // Points the watch at the rebuilt bar, or at null when no bar could be built.
  void set(GtkWidget* widget) { g_weak_ref_set(&ref_, widget); }

 private:
  GWeakRef ref_;
};

// The page's menu as the window's menubar, following later changes of the menu until the window
// or its menubar goes.
bool show_window_menubar(GtkApp& app, ShownMenus& shown, GtkShellWindow& window,
                         const std::shared_ptr<bridge::MenuNode>& menu, const Activate& on) {
  GtkWidget* bar = set_window_menubar(app, window, *menu, on);
  if (!bar) return false;
  auto watch = std::make_shared<WidgetWatch>(bar);
  std::string label = window.label();
  // The key is per window, so showing another menu in the same window replaces the entry. The
  // window is looked up by label on each rebuild and the menu is held weakly. A false result makes
  // ShownMenus drop the place.
  shown.show("window " + label, menu, [&app, label, watch, weak = std::weak_ptr(menu), on] {
    auto target = std::dynamic_pointer_cast<GtkShellWindow>(app.find_window(label));
    auto now = weak.lock();
    // Stops following once the window is closed, the menu is released, or its bar is gone (for
    // example, replaced by another).
    if (!target || !now || !watch->alive()) return false;
    GtkWidget* rebuilt = set_window_menubar(app, *target, *now, on);
    watch->set(rebuilt);
    return rebuilt != nullptr;
  });
  return true;
}

// Where a popup opens: (x, y) of the call in the calling view's coordinates, else at the pointer;
// in the coordinates of the window's own GDK window.
GdkRectangle popup_anchor(GtkShellWindow& window, const json& args) {
  GdkRectangle at{0, 0, 1, 1};
  GtkWidget* top = GTK_WIDGET(window.gtk_window());
  auto x = args.find("x"), y = args.find("y");
  // Both coordinates must be numbers; otherwise the popup opens at the pointer.
  if (x != args.end() && y != args.end() && x->is_number() && y->is_number()) {
    GtkWidget* from = window.web_view() ? GTK_WIDGET(window.web_view()) : top;
    // Converts from web view coordinates to the window's coordinates; fractions are truncated.
    gtk_widget_translate_coordinates(from, top, static_cast<int>(x->get<double>()), static_cast<int>(y->get<double>()),
                                     &at.x, &at.y);
    return at;
  }
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    // Without a seat or pointer, the anchor stays at (0, 0).
    gdk_window_get_device_position(gtk_widget_get_window(top), pointer, &at.x, &at.y, nullptr);
  }
  return at;
}

// What opens a popup on behalf of a page: no input event of the toolkit, but the pointer of the
// window's seat (the toolkit wants an event to take the device from).
GdkEvent* popup_trigger(GdkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_NOTHING);
  // The event holds its own reference to the window, released when the event is freed after the
  // popup.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_event_set_device(event, pointer);
  return event;
}

}  // namespace

GObjectPtr<GdkPixbuf> new_pixbuf(const bridge::Image& image) {
  // Rejects sizes that are not positive and buffers that are not exactly width*height*4 bytes; a
  // 2x3 image needs 24 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return {};
  }
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the image. The pixbuf keeps
  // its own reference, so this one is released.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

GtkWidget* build_gtk_menu(GtkApp& app, const bridge::MenuNode& menu, bool bar, Activate on_activate) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  GtkAccelGroup* accel = gtk_accel_group_new();
  // The group lives as long as the shell. A popup uses it directly; a menubar's group is attached
  // to its window by set_window_menubar.
  g_object_set_data_full(G_OBJECT(shell), ACCEL_GROUP_KEY, accel, g_object_unref);
  if (!bar) gtk_menu_set_accel_group(GTK_MENU(shell), accel);
  append_items(app, shell, menu, accel, on_activate);
  // Shows every item, so the menu is complete as soon as the shell is displayed.
  gtk_widget_show_all(shell);
  return shell;
}

void ShownMenus::show(const std::string& place, const std::shared_ptr<bridge::MenuNode>& menu, Rebuild rebuild) {
  // One entry per place; showing again replaces the previous entry.
  places_[place] = {menu, std::move(rebuild)};
}

void ShownMenus::forget(const std::string& place) { places_.erase(place); }

void ShownMenus::changed(const bridge::MenuNode& node) {
  // Rebuilds are collected before any of them runs, so a rebuild that changes places_ cannot
  // disturb the walk.
  std::vector<std::pair<std::string, Rebuild>> due;
  for (auto it = places_.begin(); it != places_.end();) {
    auto menu = it->second.menu.lock();
    // An entry whose menu has been released is dropped.
    if (!menu) {
      it = places_.erase(it);
      continue;
    }
    if (holds(*menu, node)) due.emplace_back(it->first, it->second.rebuild);
    ++it;
  }
  for (auto& [place, rebuild] : due) {
    if (!rebuild()) places_.erase(place);
  }
}

bool ShownMenus::holds(const bridge::MenuNode& menu, const bridge::MenuNode& node) {
  // Matches by identity (address), searching the menu's items recursively.
  if (&menu == &node) return true;
  return std::any_of(menu.items.begin(), menu.items.end(), [&](const auto& item) { return holds(*item, node); });
}

void add_menu_display_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app,
                               std::shared_ptr<bridge::ResourceTable> resources, std::shared_ptr<ShownMenus> shown) {
  // rid must be an integer naming a Menu or Submenu node in the resource table; anything else
  // gives null.
  auto menu_of = [resources](const json& args) -> std::shared_ptr<bridge::MenuNode> {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_integer()) return nullptr;
    auto node = resources->get<bridge::MenuNode>(rid->get<bridge::ResourceTable::Rid>());
    return node && (node->kind == Kind::Menu || node->kind == Kind::Submenu) ? node : nullptr;
  };
  dispatcher.add("menu.popup", [&app, menu_of](const bridge::BridgeCall& call, const bridge::Caller& caller,
                                               bridge::Reply reply) {
    auto menu = menu_of(call.args);
    if (!menu) return reply(Error("rid must name a menu"));
    auto window = window_of(app, call, caller);
    if (!window || !window->gtk_window()) return reply(Error("window not found"));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window->gtk_window()));
    // An unrealized or hidden window cannot anchor a popup.
    if (!gdk_window || !gdk_window_is_viewable(gdk_window)) return reply(Error("the window is not shown"));
    GtkWidget* popup = build_gtk_menu(app, *menu, false, tell_page(caller));
    // Attaching lets window_of_item find the window for predefined items.
    gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(window->gtk_window()), nullptr);
    // The menu goes away with its widget once it is closed (after an item's activation).
    g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                       // The destroy is deferred to an idle callback, so the menu outlives the
                       // handlers still running for this close.
                       g_idle_add(
                           [](gpointer w) {
                             gtk_widget_destroy(GTK_WIDGET(w));
                             return G_SOURCE_REMOVE;
                           },
                           shell);
                     }),
                     nullptr);
    // A call is no input event, so the menu is placed explicitly: popping up "at the pointer"
    // without a triggering event places nothing and shows nothing.
    GdkRectangle at = popup_anchor(*window, call.args);
    GdkEvent* trigger = popup_trigger(gdk_window);
    // Places the menu's top-left corner at the anchor rectangle's top-left corner.
    gtk_menu_popup_at_rect(GTK_MENU(popup), gdk_window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // The menu takes the pointer and keyboard; while another client holds them it stays hidden.
    if (!gtk_widget_get_visible(popup)) {
      gtk_widget_destroy(popup);
      return reply(Error("the menu could not be shown: the pointer or keyboard is held by another application"));
    }
    // An empty JSON value answers success.
    reply(json());
  });
  dispatcher.add("menu.set_as_window_menu", [&app, shown, menu_of](const bridge::BridgeCall& call,
                                                                   const bridge::Caller& caller, bridge::Reply reply) {
    auto menu = menu_of(call.args);
    if (!menu) return reply(Error("rid must name a menu"));
    auto window = window_of(app, call, caller);
    if (!window) return reply(Error("window not found"));
    if (!show_window_menubar(app, *shown, *window, menu, tell_page(caller)))
      return reply(Error("the window has no menubar"));
    reply(json());
  });
  // This desktop shows the application menu as the menubar of each decorated window.
  dispatcher.add("menu.set_as_app_menu", [&app, shown, menu_of](const bridge::BridgeCall& call,
                                                                const bridge::Caller& caller, bridge::Reply reply) {
    auto menu = menu_of(call.args);
    if (!menu) return reply(Error("rid must name a menu"));
    // Windows with no menubar slot are skipped without an error; the call succeeds even when none
    // shows the menu.
    for (const auto& label : app.window_labels()) {
      if (auto window = std::dynamic_pointer_cast<GtkShellWindow>(app.find_window(label))) {
        show_window_menubar(app, *shown, *window, menu, tell_page(caller));
      }
    }
    reply(json());
  });
}

}  // namespace ordavo::shell::gtk
