/*
 * Implements the tray.* bridge commands on the indicator library. Each TrayIcon is a resource in
 * the shared ResourceTable, reached by its rid through Trays::tray, and by_id maps the page's id
 * to that rid. Icons are image resources written out as PNG files, because the indicator takes an
 * icon as a file. Menus are built from menu resources and registered with ShownMenus, so later
 * edits of a menu rebuild the tray's copy. Each command's result or error goes back through the
 * dispatcher's reply.
 */
#include "shell/gtk/gtk_tray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-gtk/menuitem.h>
#include <libdbusmenu-gtk/parser.h>

#include <filesystem>
#include <map>

#include "shell/bridge/image_commands.h"
#include "shell/bridge/menu_commands.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_bridge_menus.h"

namespace ordavo::shell::gtk {
namespace {

using nlohmann::json;
using Rid = bridge::ResourceTable::Rid;

// Held by the resource table; destroying it sets the indicator passive, unrefs it and deletes the
// current icon file.
struct TrayIcon {
  Rid rid = 0;
  std::string id;
  AppIndicator* indicator = nullptr;
  std::filesystem::path icon_dir;
  std::filesystem::path icon_file;  // the current icon, removed when replaced or dropped
  // Bumped for every icon set, so each PNG gets a new file name.
  int icon_count = 0;
  // Only stored; nothing in this code reads it back.
  bool menu_on_left_click = true;

  ~TrayIcon() {
    if (indicator) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    std::error_code ec;
    if (!icon_file.empty()) std::filesystem::remove(icon_file, ec);
  }
};

// One instance is shared by every command closure. by_id is written only by new and remove_by_id,
// so an entry can outlive a rid that was closed another way; get_by_id checks the table for that
// reason.
struct Trays {
  GtkApp& app;
  std::shared_ptr<bridge::ResourceTable> resources;
  std::shared_ptr<ShownMenus> shown;
  std::map<std::string, Rid> by_id;

  // Errors on a missing or non-integer rid, and on one the table yields no TrayIcon for.
  Result<std::shared_ptr<TrayIcon>> tray(const json& args) {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_integer()) return Error("rid must be an integer");
    auto found = resources->get<TrayIcon>(*rid);
    if (!found) return Error("no tray icon with rid " + std::to_string(rid->get<Rid>()));
    return found;
  }
};

// Writes the image as a PNG of its own name (trays cache icons by name) and shows it.
Result<void> set_icon(TrayIcon& tray, const bridge::Image& image) {
  std::error_code ec;
  std::filesystem::create_directories(tray.icon_dir, ec);
  if (ec) return Error("cannot make the tray's icon directory: " + ec.message());
  // A new name on every call: id "tray-3" gives "tray-3-1.png" and then "tray-3-2.png". Because
  // trays cache icons by name, reusing a name could leave the old picture showing.
  auto file = tray.icon_dir / (tray.id + "-" + std::to_string(++tray.icon_count) + ".png");
  GObjectPtr<GdkPixbuf> pixbuf = new_pixbuf(image);
  GError* error = nullptr;
  // A null pixbuf fails with the generic message, since error is never set in that case.
  bool saved = pixbuf && gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr);
  if (!saved) {
    std::string text = error ? error->message : "cannot write the tray icon";
    if (error) g_error_free(error);
    return Error(text);
  }
  app_indicator_set_icon_full(tray.indicator, file.c_str(), tray.id.c_str());
  // The old file is removed only after the indicator points at the new one; a failed save returns
  // earlier and leaves the previous icon and file in place.
  if (!tray.icon_file.empty()) std::filesystem::remove(tray.icon_file, ec);
  tray.icon_file = file;
  return success();
}

// The title is the text shown beside the icon: the item's label.
void set_title(TrayIcon& tray, const std::string& title) { app_indicator_set_label(tray.indicator, title.c_str(), ""); }

// Trays show an item's Title as its tooltip (this indicator library exports no ToolTip of its
// own); without a tooltip that is the application's name.
void set_tooltip(GtkApp& app, TrayIcon& tray, const json& tooltip) {
  // A null, non-string or empty tooltip falls back to the product name.
  bool given = tooltip.is_string() && !tooltip.get_ref<const std::string&>().empty();
  app_indicator_set_title(tray.indicator,
                          given ? tooltip.get_ref<const std::string&>().c_str() : app.settings().product_name.c_str());
}

Result<void> apply_icon(Trays& trays, TrayIcon& tray, const json& icon) {
  // A null icon leaves the current icon as it is; new and set_icon pass null when the "icon"
  // argument is absent.
  if (icon.is_null()) return success();
  if (!icon.is_number_integer()) return Error("icon must be the rid of an image");
  auto image = trays.resources->get<bridge::Image>(icon.get<Rid>());
  if (!image) return Error("icon must be the rid of an image");
  return set_icon(tray, *image);
}

// The indicator library hands the menu's items to the tray over com.canonical.dbusmenu but takes
// icons only from the deprecated image menu items: each item's icon (the image beside its text)
// is added to what the library exports for it. Only after the menu was given to the indicator,
// which makes those exported items.
void export_item_icons(GtkWidget* menu) {
  // Recurses into submenus before handling the item's own image. Only image children stored as a
  // pixbuf are exported; when the parser has no cached exported item for the widget, nothing is
  // set.
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (!GTK_IS_MENU_ITEM(item)) continue;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) export_item_icons(sub);
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
    if (!box || !GTK_IS_BOX(box)) continue;
    GList* parts = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* p = parts; p; p = p->next) {
      if (!GTK_IS_IMAGE(p->data) || gtk_image_get_storage_type(GTK_IMAGE(p->data)) != GTK_IMAGE_PIXBUF) continue;
      if (DbusmenuMenuitem* exported = dbusmenu_gtk_parse_get_cached_item(item)) {
        dbusmenu_menuitem_property_set_image(exported, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                             gtk_image_get_pixbuf(GTK_IMAGE(p->data)));
      }
    }
    g_list_free(parts);
  }
  g_list_free(items);
}

// Gives the indicator a menu built from the node (an empty one without a node: an indicator
// always has a menu).
void install_menu(GtkApp& app, TrayIcon& tray, const bridge::MenuNode* node,
                  const std::function<void(const std::string&)>& on) {
  // The menu is handed to the indicator before export_item_icons runs, because the exported items
  // exist only after that.
  GtkWidget* widget = node ? build_gtk_menu(app, *node, false, on) : gtk_menu_new();
  app_indicator_set_menu(tray.indicator, GTK_MENU(widget));
  export_item_icons(widget);
}

// The page's menu as the tray icon's menu, following later changes of the menu while the icon
// shows it; picks are told to the page that set it.
Result<void> apply_menu(Trays& trays, const std::shared_ptr<TrayIcon>& tray, const json& menu,
                        const bridge::Caller& caller) {
  // Keys this tray in ShownMenus: rid 7 gives "tray 7".
  std::string place = "tray " + std::to_string(tray->rid);
  // A null menu gives the indicator an empty one and stops following any earlier menu.
  if (menu.is_null()) {
    install_menu(trays.app, *tray, nullptr, {});
    trays.shown->forget(place);
    return success();
  }
  // Only a Menu or Submenu node is accepted; a non-integer value, an unknown rid or another node
  // kind all give the same error.
  auto node = menu.is_number_integer() ? trays.resources->get<bridge::MenuNode>(menu.get<Rid>()) : nullptr;
  if (!node || !(node->kind == bridge::MenuNode::Kind::Menu || node->kind == bridge::MenuNode::Kind::Submenu)) {
    return Error("menu must be the rid of a menu");
  }
  // Picks go to the page that made this call, as a "menu" event carrying the item's id; with a
  // null page they are dropped.
  std::shared_ptr<bridge::PageChannel> page = caller.page;
  auto on = [page](const std::string& id) {
    if (page) page->deliver("menu", json{{"id", id}});
  };
  install_menu(trays.app, *tray, node.get(), on);
  // The refresh closure holds only weak references, so following the menu keeps neither a removed
  // tray nor a closed menu alive. It returns false once either is gone, and true after
  // reinstalling the menu.
  trays.shown->show(place, node,
                    [&app = trays.app, weak_tray = std::weak_ptr(tray), weak_node = std::weak_ptr(node), on] {
                      auto now_tray = weak_tray.lock();
                      auto now_node = weak_node.lock();
                      if (!now_tray || !now_node) return false;
                      install_menu(app, *now_tray, now_node.get(), on);
                      return true;
                    });
  return success();
}

}  // namespace

void add_tray_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app,
                       std::shared_ptr<bridge::ResourceTable> resources, std::shared_ptr<ShownMenus> shown) {
  // A single Trays object is shared by every command lambda through the shared_ptr.
  auto trays = std::make_shared<Trays>(Trays{app, std::move(resources), std::move(shown), {}});
  using Fn = std::function<Result<json>(Trays&, const json&, const bridge::Caller&)>;
  // Registers "tray." + command, calls fn with the shared Trays, the call's args and the caller,
  // and replies with the Result that fn returns.
  auto add = [&dispatcher, trays](const std::string& command, Fn fn) {
    dispatcher.add("tray." + command, [trays, fn](const bridge::BridgeCall& call, const bridge::Caller& caller,
                                                  bridge::Reply reply) { reply(fn(*trays, call.args, caller)); });
  };
  // A command on one tray icon.
  auto on_tray = [add](const std::string& command,
                       std::function<Result<json>(Trays&, TrayIcon&, const json&, const bridge::Caller&)> fn) {
    // Resolves the rid first and returns its error unchanged, so every per-tray command works on a
    // live TrayIcon.
    add(command, [fn](Trays& t, const json& args, const bridge::Caller& caller) -> Result<json> {
      auto tray = t.tray(args);
      if (!tray) return tray.error();
      return fn(t, **tray, args, caller);
    });
  };

  add("new", [](Trays& t, const json& args, const bridge::Caller& caller) -> Result<json> {
    auto tray = std::make_shared<TrayIcon>();
    // The tray is added before its id is checked so that the default id can use the rid: rid 5
    // gives "tray-5". When the id clashes, the rid is closed again.
    Rid rid = t.resources->add(tray);
    tray->rid = rid;
    tray->id =
        args.contains("id") && args["id"].is_string() ? args["id"].get<std::string>() : "tray-" + std::to_string(rid);
    if (t.by_id.count(tray->id)) {
      t.resources->close(rid);
      return Error("a tray icon with id " + tray->id + " exists");
    }
    const char* runtime = g_get_user_runtime_dir();
    // Icons go under the user runtime directory, or the temp directory when there is none, then
    // the app identifier and "tray"; a string tempDirPath replaces the whole path.
    tray->icon_dir = std::filesystem::path(runtime ? runtime : g_get_tmp_dir()) / t.app.settings().identifier / "tray";
    if (auto dir = args.find("tempDirPath"); dir != args.end() && dir->is_string())
      tray->icon_dir = dir->get<std::string>();
    std::string indicator_id = t.app.settings().identifier + "-" + tray->id;
    // Made with an empty icon name; the icon comes later from apply_icon.
    tray->indicator = app_indicator_new(indicator_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (auto title = args.find("title"); title != args.end() && title->is_string()) set_title(*tray, *title);
    set_tooltip(t.app, *tray, args.value("tooltip", json()));
    // The menu is applied before the icon. If either fails, the rid is closed, which destroys the
    // TrayIcon and its indicator, and by_id is left untouched.
    Result<void> made = apply_menu(t, tray, args.value("menu", json()), caller);
    if (made) made = apply_icon(t, *tray, args.value("icon", json()));
    if (!made) {
      t.resources->close(rid);
      return made.error();
    }
    // The icon is made active only after every step has succeeded.
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    t.by_id[tray->id] = rid;
    return json{{"rid", rid}, {"id", tray->id}};
  });
  add("get_by_id", [](Trays& t, const json& args, const bridge::Caller&) -> Result<json> {
    auto id = args.find("id");
    if (id == args.end() || !id->is_string()) return Error("id must be a string");
    auto it = t.by_id.find(*id);
    // Returns null, not an error, for an unknown id or for one whose rid has been closed.
    if (it == t.by_id.end() || !t.resources->get<TrayIcon>(it->second)) return json();
    return json(it->second);
  });
  add("remove_by_id", [](Trays& t, const json& args, const bridge::Caller&) -> Result<json> {
    auto id = args.find("id");
    if (id == args.end() || !id->is_string()) return Error("id must be a string");
    auto it = t.by_id.find(*id);
    if (it == t.by_id.end()) return json(false);
    // The by_id entry is dropped even when close reports false; the returned boolean says whether
    // a tray was actually closed.
    bool closed = t.resources->close(it->second);
    t.by_id.erase(it);
    return json(closed);
  });
  on_tray("set_icon", [](Trays& t, TrayIcon& tray, const json& args, const bridge::Caller&) -> Result<json> {
    auto done = apply_icon(t, tray, args.value("icon", json()));
    if (!done) return done.error();
    return json();
  });
  // Template images (drawn in the menu bar's colour) are a macOS notion: the plain icon is shown.
  on_tray("set_icon_with_as_template",
          [](Trays& t, TrayIcon& tray, const json& args, const bridge::Caller&) -> Result<json> {
            auto done = apply_icon(t, tray, args.value("icon", json()));
            if (!done) return done.error();
            return json();
          });
  // Does nothing and succeeds.
  on_tray("set_icon_as_template",
          [](Trays&, TrayIcon&, const json&, const bridge::Caller&) -> Result<json> { return json(); });
  // Uses add instead of on_tray because apply_menu needs the shared_ptr to keep a weak reference,
  // while on_tray passes only a reference.
  add("set_menu", [](Trays& t, const json& args, const bridge::Caller& caller) -> Result<json> {
    auto tray = t.tray(args);
    if (!tray) return tray.error();
    auto done = apply_menu(t, *tray, args.value("menu", json()), caller);
    if (!done) return done.error();
    return json();
  });
  // Indicator hosts open the menu on a click themselves; the choice is kept for what it says.
  on_tray("set_show_menu_on_left_click",
          [](Trays&, TrayIcon& tray, const json& args, const bridge::Caller&) -> Result<json> {
            tray.menu_on_left_click = args.value("onLeft", true);
            return json();
          });
  // Changes only where later icons are written. The current file keeps its full path in icon_file
  // and is still removed when it is replaced.
  on_tray("set_temp_dir_path", [](Trays&, TrayIcon& tray, const json& args, const bridge::Caller&) -> Result<json> {
    auto path = args.find("path");
    if (path == args.end() || !path->is_string() || path->get_ref<const std::string&>().empty())
      return Error("path must be a string");
    tray.icon_dir = path->get<std::string>();
    return json();
  });
  on_tray("set_title", [](Trays&, TrayIcon& tray, const json& args, const bridge::Caller&) -> Result<json> {
    auto title = args.find("title");
    if (title == args.end() || !(title->is_string() || title->is_null())) return Error("title must be a string");
    // A null title clears the label shown beside the icon.
    set_title(tray, title->is_string() ? title->get<std::string>() : "");
    return json();
  });
  on_tray("set_tooltip", [](Trays& t, TrayIcon& tray, const json& args, const bridge::Caller&) -> Result<json> {
    auto tip = args.find("tooltip");
    if (tip == args.end() || !(tip->is_string() || tip->is_null())) return Error("tooltip must be a string");
    set_tooltip(t.app, tray, *tip);
    return json();
  });
  on_tray("set_visible", [](Trays&, TrayIcon& tray, const json& args, const bridge::Caller&) -> Result<json> {
    auto visible = args.find("visible");
    if (visible == args.end() || !visible->is_boolean()) return Error("visible must be true or false");
    // Passive hides the icon but keeps the indicator, its menu and its icon file.
    app_indicator_set_status(tray.indicator,
                             visible->get<bool>() ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return json();
  });
}

}  // namespace ordavo::shell::gtk
