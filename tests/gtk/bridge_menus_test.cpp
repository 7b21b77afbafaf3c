// Menus and tray icons that a page builds through the script bridge, shown by the real toolkit
// under Xvfb: a popped-up menu and a window's menubar picked with synthesized pointer and keyboard
// input (xdotool), and a tray icon read and clicked the way a desktop's tray does it, through a
// stand-in StatusNotifierWatcher on the private session bus (its item's properties and its
// com.canonical.dbusmenu menu). Each pick must reach the page's menu handler.
//
// The page is a driver: the test sends it bridge calls as an application event, the page makes
// them (as a page of window "main" of the embedded-pages origin) and reports answers and menu
// events by loading report addresses. One application per process, so the scenario is one test,
// walked through on a worker while the main thread runs the loop.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "config/capability_table.h"
#include "core/percent_decode.h"
#include "run_on_gtk.h"
#include "support/command_output.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace ordavo::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const char* DRIVER_PAGE = R"html(<!DOCTYPE html><meta charset="utf-8"><title>driver</title>
<body style="margin:0;background:#fff"><p style="margin:200px 0 0 20px">驱动页文字</p><script>
(async () => {
  const b = window.__ORDAVO_BRIDGE__;
  let n = 0;
  const send = (what, value) =>
    fetch("ordavo-app://localhost/" + what + "?" + (n++) + "&" + encodeURIComponent(JSON.stringify(value)));
  b.on("menu", m => send("menu", m));
  document.addEventListener("selectionchange", () => send("selection", String(getSelection())));
  b.on("event", async e => {
    if (e.event !== "drive") return;
    const c = e.payload;
    try {
      send("answer", { seq: c.seq, ok: true, value: await b.invoke(c.plugin, c.command, c.args) });
    } catch (error) {
      send("answer", { seq: c.seq, ok: false, error: String(error) });
    }
  });
  await b.invoke("event", "listen", { event: "drive" });
  send("ready", {});
})();
</script>)html";

// Runs fn on the GTK thread and waits for its answer; nothing when the loop does not answer
// within five seconds (it has ended).
template <typename F>
auto on_gtk_thread(F fn) -> std::optional<decltype(fn())> {
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto answer = task->get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer t) {
        (**static_cast<std::shared_ptr<std::packaged_task<R()>>*>(t))();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<std::packaged_task<R()>>(task),
      [](gpointer t) { delete static_cast<std::shared_ptr<std::packaged_task<R()>>*>(t); });
  if (answer.wait_for(5s) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// The worker's own main context: the stand-in tray's D-Bus object is served from it, so the
// worker turns it while it waits for anything.
class WorkerLoop {
 public:
  WorkerLoop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~WorkerLoop() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // True once ready() holds; false after the timeout.
  template <typename P>
  bool wait_until(P ready, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      while (g_main_context_iteration(context_, FALSE)) {
      }
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

 private:
  GMainContext* context_;
};

// The page's side of the conversation, fed from the embedded-pages scheme (main thread) and read
// by the worker.
class Driver {
 public:
  // Main thread: a report address the page loaded.
  void on_report(const std::string& url) {
    auto amp = url.find('&');
    auto value = json::parse(percent_decode(url.substr(amp + 1)), nullptr, false);
    std::lock_guard lock(mutex_);
    if (url.find("/ready?") != std::string::npos) ready_ = true;
    if (url.find("/answer?") != std::string::npos) answers_[value.value("seq", -1)] = value;
    if (url.find("/menu?") != std::string::npos) menu_events_.push_back(value.value("id", ""));
    if (url.find("/selection?") != std::string::npos && value.is_string()) selection_ = value;
  }

  // The page's selection, once it holds `text`; "" when it never does.
  std::string wait_for_selection(WorkerLoop& loop, const std::string& text) {
    std::string seen;
    loop.wait_until([&] {
      std::lock_guard lock(mutex_);
      seen = selection_;
      return seen.find(text) != std::string::npos;
    });
    return seen;
  }

  void attach(App& app) {
    std::lock_guard lock(mutex_);
    app_ = &app;
  }

  bool wait_ready(WorkerLoop& loop) {
    return loop.wait_until(
        [this] {
          std::lock_guard lock(mutex_);
          return ready_;
        },
        30s);
  }

  // The page's call; its answer as {ok, value} or {ok: false, error}.
  json call(WorkerLoop& loop, const std::string& plugin, const std::string& command, json args = json::object()) {
    int seq;
    App* app;
    {
      std::lock_guard lock(mutex_);
      seq = next_seq_++;
      app = app_;
    }
    app->emit("drive", json{{"seq", seq}, {"plugin", plugin}, {"command", command}, {"args", args}}.dump());
    json answer;
    loop.wait_until([&] {
      std::lock_guard lock(mutex_);
      auto it = answers_.find(seq);
      if (it == answers_.end()) return false;
      answer = it->second;
      return true;
    });
    return answer.is_null() ? json{{"ok", false}, {"error", "no answer from the page"}} : answer;
  }

  // A call that must succeed: its value.
  json value(WorkerLoop& loop, const std::string& plugin, const std::string& command, json args = json::object()) {
    json answer = call(loop, plugin, command, args);
    EXPECT_EQ(answer.value("ok", false), true) << plugin << "." << command << " " << args << ": " << answer;
    return answer.value("value", json());
  }

  // The next item id the page's menu handler received; "" when none came.
  std::string next_menu_event(WorkerLoop& loop) {
    std::string id;
    loop.wait_until([&] {
      std::lock_guard lock(mutex_);
      if (menu_events_.empty()) return false;
      id = menu_events_.front();
      menu_events_.pop_front();
      return true;
    });
    return id;
  }

 private:
  std::mutex mutex_;
  App* app_ = nullptr;
  bool ready_ = false;
  int next_seq_ = 1;
  std::map<int, json> answers_;
  std::deque<std::string> menu_events_;
  std::string selection_;
};

// ---- Reading the toolkit's widgets (main thread) ----

GtkWindow* toplevel_titled(const std::string& title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = toplevels; l && !found; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t) found = GTK_WINDOW(l->data);
  }
  g_list_free(toplevels);
  return found;
}

// The menu on screen that is not a submenu of a menubar's item... i.e. any mapped popup menu whose
// attach widget is `attached_to` (a window for popups, a menubar item for submenus).
GtkMenu* shown_menu(GtkWidget* attached_to) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkMenu* found = nullptr;
  for (GList* l = toplevels; l && !found; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
        gtk_menu_get_attach_widget(GTK_MENU(child)) == attached_to) {
      found = GTK_MENU(child);
    }
  }
  g_list_free(toplevels);
  return found;
}

GtkWidget* first_of_type(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = first_of_type(GTK_WIDGET(l->data), type);
  g_list_free(children);
  return found;
}

// The keyboard shortcut that activates the item ("" without one), as its accelerator label finds it.
std::string accelerator_of(GtkWidget* item) {
  GList* closures = gtk_widget_list_accel_closures(item);
  std::string out;
  for (GList* l = closures; l && out.empty(); l = l->next) {
    auto* closure = static_cast<GClosure*>(l->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    GtkAccelKey* key =
        group ? gtk_accel_group_find(
                    group, [](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean { return c == wanted; }, closure)
              : nullptr;
    if (!key) continue;
    gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
    out = name;
    g_free(name);
  }
  g_list_free(closures);
  return out;
}

// A menu item as the test sees it: its text, its icon's size (0 without one), its accelerator,
// and the middle of it on the screen.
json describe_item(GtkWidget* item) {
  json out;
  GtkWidget* label = first_of_type(item, GTK_TYPE_LABEL);
  out["text"] = label ? gtk_label_get_text(GTK_LABEL(label)) : "";
  GtkWidget* image = first_of_type(item, GTK_TYPE_IMAGE);
  GdkPixbuf* pixbuf = image && gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_PIXBUF
                          ? gtk_image_get_pixbuf(GTK_IMAGE(image))
                          : nullptr;
  out["icon"] = pixbuf ? json{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)} : json(0);
  // The icon comes before the text, in one box inside the item.
  if (image && label) {
    GtkAllocation a, b;
    gtk_widget_get_allocation(image, &a);
    gtk_widget_get_allocation(label, &b);
    out["icon_first"] = a.x + a.width <= b.x;
  }
  out["accel"] = accelerator_of(item);
  out["accel_shown"] =
      label && GTK_IS_ACCEL_LABEL(label) && gtk_accel_label_get_accel_widget(GTK_ACCEL_LABEL(label)) == item;
  out["enabled"] = gtk_widget_get_sensitive(item) != FALSE;
  int ox = -1, oy = -1;
  GtkAllocation a{};
  if (GdkWindow* window = gtk_widget_get_window(item)) {  // an item of a closed submenu has none
    gdk_window_get_origin(window, &ox, &oy);
    gtk_widget_get_allocation(item, &a);
  }
  out["x"] = ox + a.x + a.width / 2;
  out["y"] = oy + a.y + a.height / 2;
  return out;
}

json describe_shell(GtkWidget* shell) {
  json items = json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    if (!GTK_IS_SEPARATOR_MENU_ITEM(l->data)) items.push_back(describe_item(GTK_WIDGET(l->data)));
  }
  g_list_free(children);
  return items;
}

// The popup menu attached to the window with that title, once on screen: its items and the
// screen position of its top-left corner; null while there is none.
json shown_popup(const std::string& title) {
  GtkWindow* window = toplevel_titled(title);
  GtkMenu* menu = window ? shown_menu(GTK_WIDGET(window)) : nullptr;
  if (!menu || !gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu)))) return json();
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu))), &x, &y);
  return {{"items", describe_shell(GTK_WIDGET(menu))}, {"x", x}, {"y", y}};
}

// The screen position of the web view of the window with that title.
json view_origin(const std::string& title) {
  GtkWindow* window = toplevel_titled(title);
  GtkWidget* view = window ? first_of_type(GTK_WIDGET(window), g_type_from_name("WebKitWebView")) : nullptr;
  if (!view) return json();
  int ox = 0, oy = 0, x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &ox, &oy);
  gtk_widget_translate_coordinates(view, GTK_WIDGET(window), 0, 0, &x, &y);
  return {{"x", ox + x}, {"y", oy + y}};
}

// The menubar of the window with that title: whether it sits above the web view, its items, the
// items of each of their submenus, and those of the open submenu (when one is open).
json window_menubar(const std::string& title) {
  GtkWindow* window = toplevel_titled(title);
  GtkWidget* bar = window ? first_of_type(GTK_WIDGET(window), GTK_TYPE_MENU_BAR) : nullptr;
  if (!bar || !gtk_widget_get_mapped(bar)) return json();
  json out{{"items", describe_shell(bar)}};
  GtkWidget* view = first_of_type(GTK_WIDGET(window), g_type_from_name("WebKitWebView"));
  GtkAllocation b, v;
  gtk_widget_get_allocation(bar, &b);
  if (view) gtk_widget_get_allocation(view, &v);
  out["above_view"] = view && b.y + b.height <= v.y;
  out["menus"] = json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data));
    out["menus"].push_back(sub ? describe_shell(sub) : json::array());
    if (sub && gtk_widget_get_mapped(sub)) out["open"] = describe_shell(sub);
  }
  g_list_free(children);
  return out;
}

void click_at(const json& where) {
  testing::command_output("xdotool mousemove --sync " + std::to_string(where["x"].get<int>()) + " " +
                          std::to_string(where["y"].get<int>()) + " click 1");
}

// Waits, from the worker, for fn (run on the GTK thread) to give something other than null.
template <typename F>
json wait_for_widgets(WorkerLoop& loop, F fn) {
  json out;
  loop.wait_until([&] {
    auto seen = on_gtk_thread(fn);
    if (!seen || seen->is_null()) return false;
    out = *seen;
    return true;
  });
  return out;
}

// ---- A stand-in for the desktop's tray: a StatusNotifierWatcher on the session bus ----

// An image's size and first pixel, [w, h, r, g, b]; null when it is none.
json pixbuf_summary(GdkPixbuf* pixbuf) {
  if (!pixbuf) return json();
  const guint8* p = gdk_pixbuf_read_pixels(pixbuf);
  return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), p[0], p[1], p[2]};
}

// Encoded image bytes (dbusmenu's icon-data) as pixbuf_summary gives them.
json image_summary(GVariant* bytes) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool read = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, nullptr);
  read = gdk_pixbuf_loader_close(loader, nullptr) && read;
  json out = read ? pixbuf_summary(gdk_pixbuf_loader_get_pixbuf(loader)) : json();
  g_object_unref(loader);
  return out;
}

json variant_json(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(v, nullptr);
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(v) != FALSE;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) return image_summary(v);
  return g_variant_get_type_string(v);
}

// One dbusmenu layout node (ia{sv}av) as {id, props, children}.
json layout_json(GVariant* node) {
  json out;
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  out["id"] = id;
  out["props"] = json::object();
  GVariantIter iter;
  g_variant_iter_init(&iter, props);
  const char* key;
  GVariant* value;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    out["props"][key] = variant_json(value);
    g_variant_unref(value);
  }
  out["children"] = json::array();
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    out["children"].push_back(layout_json(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return out;
}

class TrayWatcher {
 public:
  // On the worker, with its WorkerLoop's context the thread's default: serves the watcher from it.
  explicit TrayWatcher(WorkerLoop& loop) {
    static const char* xml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal></interface></node>)xml";
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = address ? g_dbus_connection_new_for_address_sync(
                         address,
                         GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                         nullptr, nullptr, nullptr)
                   : nullptr;
    g_free(address);
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    if (!bus_) return;
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* watcher = static_cast<TrayWatcher*>(self);
          if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const char* item = nullptr;
            g_variant_get(parameters, "(&s)", &item);
            watcher->sender_ = sender;
            watcher->path_ = item && item[0] == '/' ? item : "/StatusNotifierItem";
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
           gpointer) -> GVariant* {
          std::string_view name(property);
          if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (name == "ProtocolVersion") return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) { static_cast<TrayWatcher*>(self)->owned_ = true; }, nullptr,
        this, nullptr);
    loop.wait_until([this] { return owned_; });
  }
  ~TrayWatcher() {
    if (owner_) g_bus_unown_name(owner_);
    g_dbus_node_info_unref(info_);
    if (bus_) g_object_unref(bus_);
  }

  bool owned() const { return owned_; }
  bool wait_registered(WorkerLoop& loop) {
    return loop.wait_until([this] { return !sender_.empty(); });
  }

  // The item's properties, as a tray reads them; null when the item does not answer.
  json item() {
    GVariant* all = call(path_.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
    if (!all) return json();
    json out = json::object();
    GVariant* dict = g_variant_get_child_value(all, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    const char* key;
    GVariant* value;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      out[key] = variant_json(value);
      g_variant_unref(value);
    }
    g_variant_unref(dict);
    g_variant_unref(all);
    return out;
  }

  // The item's menu through com.canonical.dbusmenu: the root's children.
  json menu(const std::string& path) {
    const char* none[] = {nullptr};
    GVariant* answer = call(path.c_str(), "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none),
                            "(u(ia{sv}av))");
    if (!answer) return json();
    GVariant* root = g_variant_get_child_value(answer, 1);
    json out = layout_json(root)["children"];
    g_variant_unref(root);
    g_variant_unref(answer);
    return out;
  }

  // What a tray sends when the user clicks an item of the menu.
  bool click(const std::string& path, int id) {
    GVariant* answer = call(path.c_str(), "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (answer) g_variant_unref(answer);
    return answer != nullptr;
  }

 private:
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* args, const char* type) {
    if (!bus_ || sender_.empty()) {
      g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    return g_dbus_connection_call_sync(bus_, sender_.c_str(), path, interface, method, args,
                                       type ? G_VARIANT_TYPE(type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                       nullptr);
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint owner_ = 0;
  bool owned_ = false;
  std::string sender_, path_;
};

// Red, green or blue pixels of a square image for image.from_rgba.
json square(int size, int r, int g, int b) {
  json rgba = json::array();
  for (int i = 0; i < size * size; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return {{"width", size}, {"height", size}, {"rgba", rgba}};
}

// The size and first pixel of a PNG file: [w, h, r, g, b]; null when it cannot be read.
json png_summary(const std::string& file) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  json out = pixbuf_summary(pixbuf);
  if (pixbuf) g_object_unref(pixbuf);
  return out;
}

constexpr const char* MAIN_TITLE = "menus main";
constexpr const char* SECOND_TITLE = "menus second";

void popup_menus(WorkerLoop& loop, Driver& page) {
  json icon = page.value(loop, "image", "from_rgba", square(32, 220, 30, 30));
  json pick =
      page.value(loop, "menu", "new",
                 {{"kind", "icon"}, {"id", "pick"}, {"text", "选择"}, {"icon", icon}, {"accelerator", "CmdOrCtrl+P"}});
  json wrap = page.value(loop, "menu", "new", {{"kind", "check"}, {"id", "wrap"}, {"text", "换行"}});
  json menu = page.value(loop, "menu", "new", {{"kind", "menu"}, {"items", {pick["rid"], wrap["rid"]}}});
  // The page may let go of the image: the item keeps its icon.
  page.value(loop, "resources", "close", {{"rid", icon}});

  json view = wait_for_widgets(loop, [] { return view_origin(MAIN_TITLE); });
  ASSERT_FALSE(view.is_null()) << "no web view in the main window";
  EXPECT_EQ(page.value(loop, "menu", "popup", {{"rid", menu["rid"]}, {"x", 30}, {"y", 40}}), json());
  json shown = wait_for_widgets(loop, [] { return shown_popup(MAIN_TITLE); });
  ASSERT_FALSE(shown.is_null()) << "the popped-up menu is not on screen";
  // Where the page asked for it, in the view's coordinates.
  EXPECT_EQ(shown["x"].get<int>(), view["x"].get<int>() + 30) << shown;
  EXPECT_EQ(shown["y"].get<int>(), view["y"].get<int>() + 40) << shown;
  ASSERT_EQ(shown["items"].size(), 2u) << shown;
  const json& first = shown["items"][0];
  EXPECT_EQ(first["text"], "选择");
  EXPECT_EQ(first["icon"], json({16, 16}));
  EXPECT_EQ(first.value("icon_first", false), true);
  EXPECT_EQ(first["accel"], "<Primary>p");
  EXPECT_EQ(first["accel_shown"], true);
  EXPECT_EQ(shown["items"][1]["text"], "换行");
  EXPECT_EQ(shown["items"][1]["icon"], 0);
  if (const char* dir = std::getenv("ORDAVO_TEST_SCREENSHOT_DIR")) {
    testing::command_output(std::string("import -window root ") + dir + "/popup-menu.png");
  }

  click_at(first);
  EXPECT_EQ(page.next_menu_event(loop), "pick");
  EXPECT_TRUE(loop.wait_until([] {
    return on_gtk_thread([] { return shown_popup(MAIN_TITLE); }).value_or(json()).is_null();
  })) << "the menu stayed open after the pick";

  // Popped up again (at the pointer this time): the check item is checked by the click.
  EXPECT_EQ(page.value(loop, "menu", "popup", {{"rid", menu["rid"]}}), json());
  shown = wait_for_widgets(loop, [] { return shown_popup(MAIN_TITLE); });
  ASSERT_EQ(shown["items"].size(), 2u) << shown;
  click_at(shown["items"][1]);
  EXPECT_EQ(page.next_menu_event(loop), "wrap");
  EXPECT_EQ(page.value(loop, "menu", "is_checked", {{"rid", wrap["rid"]}}), true);

  // What is not a menu cannot be popped up.
  EXPECT_EQ(page.call(loop, "menu", "popup", {{"rid", pick["rid"]}}).value("error", ""), "rid must name a menu");
}

void window_menus(WorkerLoop& loop, Driver& page) {
  json icon = page.value(loop, "image", "from_rgba", square(16, 30, 30, 220));
  json open = page.value(loop, "menu", "new", {{"id", "open"}, {"text", "打开"}, {"accelerator", "CmdOrCtrl+O"}});
  json save = page.value(loop, "menu", "new", {{"id", "save"}, {"text", "保存"}});
  page.value(loop, "menu", "set_icon", {{"rid", save["rid"]}, {"icon", icon}});
  json file =
      page.value(loop, "menu", "new", {{"kind", "submenu"}, {"text", "文件"}, {"items", {open["rid"], save["rid"]}}});
  json bar = page.value(loop, "menu", "new", {{"kind", "menu"}, {"items", {file["rid"]}}});
  EXPECT_EQ(page.value(loop, "menu", "set_as_window_menu", {{"rid", bar["rid"]}}), json());

  json shown = wait_for_widgets(loop, [] { return window_menubar(MAIN_TITLE); });
  ASSERT_FALSE(shown.is_null()) << "no menubar in the main window";
  EXPECT_EQ(shown["above_view"], true);
  ASSERT_EQ(shown["items"].size(), 1u) << shown;
  EXPECT_EQ(shown["items"][0]["text"], "文件");
  // The other window keeps its own menubar (none here).
  EXPECT_TRUE(on_gtk_thread([] { return window_menubar(SECOND_TITLE); }).value_or(json(1)).is_null());

  click_at(shown["items"][0]);
  json opened = wait_for_widgets(loop, [] {
    json bar = window_menubar(MAIN_TITLE);
    return bar.is_object() && bar.contains("open") ? bar["open"] : json();
  });
  ASSERT_EQ(opened.size(), 2u) << opened;
  EXPECT_EQ(opened[0]["text"], "打开");
  EXPECT_EQ(opened[0]["accel"], "<Primary>o");
  EXPECT_EQ(opened[1]["text"], "保存");
  EXPECT_EQ(opened[1]["icon"], json({16, 16}));
  click_at(opened[0]);
  EXPECT_EQ(page.next_menu_event(loop), "open");
  // Its keyboard shortcut, in the window.
  testing::command_output("xdotool key --clearmodifiers ctrl+o");
  EXPECT_EQ(page.next_menu_event(loop), "open");
  // The menubar follows later changes of its items.
  page.value(loop, "menu", "set_text", {{"rid", open["rid"]}, {"text", "打开文件"}});
  page.value(loop, "menu", "set_enabled", {{"rid", save["rid"]}, {"enabled", false}});
  json changed = wait_for_widgets(loop, [] {
    json bar = window_menubar(MAIN_TITLE);
    return bar.is_object() && bar["menus"][0].size() == 2 && bar["menus"][0][0]["text"] == "打开文件" ? bar["menus"][0]
                                                                                                      : json();
  });
  ASSERT_EQ(changed.size(), 2u) << "the menubar did not follow the item's new text";
  EXPECT_EQ(changed[0]["enabled"], true);
  EXPECT_EQ(changed[1]["enabled"], false);

  // As the application menu, every decorated window shows it.
  json about = page.value(loop, "menu", "new", {{"id", "about"}, {"text", "关于"}, {"accelerator", "CmdOrCtrl+H"}});
  json help = page.value(loop, "menu", "new", {{"kind", "submenu"}, {"text", "帮助"}, {"items", {about["rid"]}}});
  json app_menu = page.value(loop, "menu", "new", {{"kind", "menu"}, {"items", {help["rid"]}}});
  EXPECT_EQ(page.value(loop, "menu", "set_as_app_menu", {{"rid", app_menu["rid"]}}), json());
  for (const char* title : {MAIN_TITLE, SECOND_TITLE}) {
    json bar_now = on_gtk_thread([title] { return window_menubar(title); }).value_or(json());
    ASSERT_TRUE(bar_now.is_object()) << title;
    ASSERT_EQ(bar_now["items"].size(), 1u) << title << bar_now;
    EXPECT_EQ(bar_now["items"][0]["text"], "帮助") << title;
  }
  // The replaced menubar's shortcut went with it; the new one's works.
  testing::command_output("xdotool key --clearmodifiers ctrl+o ctrl+h");
  EXPECT_EQ(page.next_menu_event(loop), "about");

  // The desktop's default menu: the predefined items this desktop has, and no separator at an end.
  json standard = page.value(loop, "menu", "create_default");
  EXPECT_EQ(page.value(loop, "menu", "set_as_window_menu", {{"rid", standard["rid"]}}), json());
  json bar_now = wait_for_widgets(loop, [] {
    json bar = window_menubar(MAIN_TITLE);
    return bar.is_object() && bar["items"].size() == 2 ? bar : json();
  });
  ASSERT_EQ(bar_now["items"].size(), 2u) << bar_now;
  EXPECT_EQ(bar_now["items"][0]["text"], "应用");
  click_at(bar_now["items"][0]);
  json app_items = wait_for_widgets(loop, [] { return window_menubar(MAIN_TITLE).value("open", json()); });
  ASSERT_EQ(app_items.size(), 2u) << app_items;
  EXPECT_EQ(app_items[0]["text"], "关于 " + testing::fake_shell_settings().product_name);
  EXPECT_EQ(app_items[1]["text"], "退出");
  EXPECT_EQ(app_items[1]["accel"], "<Primary>q");
  testing::command_output("xdotool key Escape");
  EXPECT_TRUE(loop.wait_until(
      [] { return on_gtk_thread([] { return window_menubar(MAIN_TITLE).contains("open"); }) == false; }));
  click_at(bar_now["items"][1]);
  json edit = wait_for_widgets(loop, [] { return window_menubar(MAIN_TITLE).value("open", json()); });
  std::vector<std::string> texts;
  for (const auto& item : edit) texts.push_back(item["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"撤销", "重做", "剪切", "复制", "粘贴", "全选"}));
  ASSERT_EQ(edit.size(), 6u);
  EXPECT_EQ(edit[5]["accel"], "<Primary>a");
  click_at(edit[5]);
  EXPECT_EQ(page.wait_for_selection(loop, "驱动页文字").find("驱动页文字") != std::string::npos, true)
      << "select-all did not select the page";
}

void tray_icons(WorkerLoop& loop, Driver& page, TrayWatcher& tray, const std::filesystem::path& scratch) {
  const std::string product = testing::fake_shell_settings().product_name;
  json blue = page.value(loop, "image", "from_rgba", square(8, 0, 0, 255));
  json green = page.value(loop, "image", "from_rgba", square(8, 0, 255, 0));
  json show = page.value(loop, "menu", "new", {{"id", "show"}, {"text", "显示窗口"}, {"icon", blue}});
  json mute = page.value(loop, "menu", "new", {{"kind", "check"}, {"id", "mute"}, {"text", "静音"}});
  json menu = page.value(loop, "menu", "new", {{"kind", "menu"}, {"items", {show["rid"], mute["rid"]}}});
  json made = page.value(
      loop, "tray", "new",
      {{"id", "probe"}, {"icon", blue}, {"menu", menu["rid"]}, {"title", "托盘标题"}, {"tooltip", "托盘提示"}});
  ASSERT_TRUE(made.is_object() && made.contains("rid")) << made;
  EXPECT_EQ(page.value(loop, "tray", "get_by_id", {{"id", "probe"}}), made["rid"]);
  EXPECT_EQ(page.call(loop, "tray", "new", {{"id", "probe"}}).value("error", ""), "a tray icon with id probe exists");

  ASSERT_TRUE(tray.wait_registered(loop)) << "the tray icon did not register with the watcher";
  json item = tray.item();
  EXPECT_EQ(item.value("Id", ""), testing::fake_shell_settings().identifier + "-probe") << item;
  EXPECT_EQ(item.value("Status", ""), "Active");
  EXPECT_EQ(item.value("Title", ""), "托盘提示");          // what trays show as the tooltip
  EXPECT_EQ(item.value("XAyatanaLabel", ""), "托盘标题");  // the text beside the icon
  std::string first_icon = item.value("IconName", "");
  EXPECT_EQ(png_summary(first_icon), json({8, 8, 0, 0, 255})) << first_icon;
  std::string menu_path = item.value("Menu", "");
  ASSERT_FALSE(menu_path.empty()) << item;

  json layout = tray.menu(menu_path);
  ASSERT_EQ(layout.size(), 2u) << layout;
  EXPECT_EQ(layout[0]["props"].value("label", ""), "显示窗口");
  EXPECT_EQ(layout[0]["props"].value("icon-data", json()), json({16, 16, 0, 0, 255})) << layout;
  EXPECT_FALSE(layout[1]["props"].contains("icon-data")) << layout;
  EXPECT_EQ(layout[1]["props"].value("label", ""), "静音");
  EXPECT_EQ(layout[1]["props"].value("toggle-type", ""), "checkmark");
  EXPECT_TRUE(tray.click(menu_path, layout[0]["id"]));
  EXPECT_EQ(page.next_menu_event(loop), "show");
  EXPECT_TRUE(tray.click(menu_path, layout[1]["id"]));
  EXPECT_EQ(page.next_menu_event(loop), "mute");
  EXPECT_EQ(page.value(loop, "menu", "is_checked", {{"rid", mute["rid"]}}), true);
  // The tray's menu follows later changes of the page's menu.
  json later = page.value(loop, "menu", "new", {{"id", "later"}, {"text", "稍后"}});
  page.value(loop, "menu", "append", {{"rid", menu["rid"]}, {"items", {later["rid"]}}});
  page.value(loop, "menu", "set_enabled", {{"rid", show["rid"]}, {"enabled", false}});
  loop.wait_until([&] {
    layout = tray.menu(tray.item().value("Menu", ""));
    return layout.size() == 3;
  });
  ASSERT_EQ(layout.size(), 3u) << layout;
  EXPECT_EQ(layout[0]["props"].value("enabled", true), false);
  EXPECT_EQ(layout[1]["props"].value("toggle-state", 0), 1);  // checked by the click
  EXPECT_EQ(layout[2]["props"].value("label", ""), "稍后");

  json rid = made["rid"];
  page.value(loop, "tray", "set_title", {{"rid", rid}, {"title", "新标题"}});
  page.value(loop, "tray", "set_tooltip", {{"rid", rid}, {"tooltip", "新提示"}});
  item = tray.item();
  EXPECT_EQ(item.value("XAyatanaLabel", ""), "新标题");
  EXPECT_EQ(item.value("Title", ""), "新提示");
  page.value(loop, "tray", "set_tooltip", {{"rid", rid}, {"tooltip", nullptr}});
  EXPECT_EQ(tray.item().value("Title", ""), product);

  // A new icon in the directory the page names; the previous file goes.
  auto icons = scratch / "tray-icons";
  page.value(loop, "tray", "set_temp_dir_path", {{"rid", rid}, {"path", icons.string()}});
  page.value(loop, "tray", "set_icon", {{"rid", rid}, {"icon", green}});
  std::string green_icon = tray.item().value("IconName", "");
  EXPECT_EQ(std::filesystem::path(green_icon).parent_path(), icons);
  EXPECT_EQ(png_summary(green_icon), json({8, 8, 0, 255, 0})) << green_icon;
  EXPECT_FALSE(std::filesystem::exists(first_icon));
  // Template images are a macOS notion: the icon is shown as it is, the flag changes nothing.
  page.value(loop, "tray", "set_icon_with_as_template", {{"rid", rid}, {"icon", blue}, {"asTemplate", true}});
  std::string blue_icon = tray.item().value("IconName", "");
  EXPECT_EQ(png_summary(blue_icon), json({8, 8, 0, 0, 255})) << blue_icon;
  page.value(loop, "tray", "set_icon_as_template", {{"rid", rid}, {"asTemplate", true}});
  EXPECT_EQ(tray.item().value("IconName", ""), blue_icon);

  json other = page.value(loop, "menu", "new", {{"id", "leave"}, {"text", "离开"}});
  json other_menu = page.value(loop, "menu", "new", {{"kind", "menu"}, {"items", {other["rid"]}}});
  page.value(loop, "tray", "set_menu", {{"rid", rid}, {"menu", other_menu["rid"]}});
  page.value(loop, "tray", "set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", false}});
  menu_path = tray.item().value("Menu", "");
  layout = json();
  loop.wait_until([&] {
    layout = tray.menu(menu_path);
    return layout.size() == 1 && layout[0]["props"].value("label", "") == "离开";
  });
  ASSERT_EQ(layout.size(), 1u) << layout;
  EXPECT_TRUE(tray.click(menu_path, layout[0]["id"]));
  EXPECT_EQ(page.next_menu_event(loop), "leave");
  // The menu it showed before no longer reaches the tray.
  page.value(loop, "menu", "remove_at", {{"rid", menu["rid"]}, {"position", 0}});
  EXPECT_EQ(tray.menu(tray.item().value("Menu", "")), layout);

  page.value(loop, "tray", "set_visible", {{"rid", rid}, {"visible", false}});
  EXPECT_EQ(tray.item().value("Status", ""), "Passive");
  page.value(loop, "tray", "set_visible", {{"rid", rid}, {"visible", true}});
  EXPECT_EQ(tray.item().value("Status", ""), "Active");

  EXPECT_EQ(page.value(loop, "tray", "remove_by_id", {{"id", "probe"}}), true);
  EXPECT_EQ(page.value(loop, "tray", "get_by_id", {{"id", "probe"}}), json());
  EXPECT_FALSE(std::filesystem::exists(blue_icon));
  json gone = tray.item();
  EXPECT_TRUE(gone.is_null() || gone.value("Status", "") == "Passive") << gone;
}

TEST(GtkBridgeMenus, MenusAndTrayIconsOfAPageAreShownAndTheirPicksReachThePage) {
  testing::TempDir scratch;
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", scratch.path().c_str());
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
  auto table = config::make_capability_table("demo.ordavo.com", "ordavo.com");
  Driver page;
  std::thread worker;

  AppDefinition definition;
  definition.settings = testing::fake_shell_settings();
  definition.capabilities = &table;
  definition.serve_embedded = [&](const std::string& url) -> std::optional<EmbeddedResponse> {
    std::string body = "<p>second</p>";
    if (url.find("/driver.html") != std::string::npos)
      body = DRIVER_PAGE;
    else if (url.find('&') != std::string::npos)
      page.on_report(url), body = "";
    return EmbeddedResponse{{body.begin(), body.end()}, "text/html"};
  };
  definition.setup = [&](App& app) -> Result<void> {
    page.attach(app);
    for (auto [label, title, address] :
         {std::tuple{"second", SECOND_TITLE, "second.html"}, {"main", MAIN_TITLE, "driver.html"}}) {
      WindowProperties p;
      p.label = label;
      p.title = title;
      p.content = WindowContent::embedded(address);
      p.inner_size = {480, 360};
      auto made = app.create_window(p);
      if (!made) return made.error();
      if (std::string_view(label) == "second") (*made)->set_position({600, 0});
    }
    worker = std::thread([&app, &page, &scratch] {
      WorkerLoop loop;
      TrayWatcher tray(loop);
      EXPECT_TRUE(tray.owned()) << "the stand-in tray did not get its bus name";
      if (page.wait_ready(loop)) {
        popup_menus(loop, page);
        window_menus(loop, page);
        tray_icons(loop, page, tray, scratch.path());
      } else {
        ADD_FAILURE() << "the driver page did not start";
      }
      app.exit(0);
    });
    gtk_test::exit_after(app, 90);
    return success();
  };

  auto status = gtk_test::run_on_gtk(std::move(definition), "gtk_bridge_menus_tests");
  ASSERT_TRUE(status.ok()) << status.error().display();
  EXPECT_EQ(*status, 0) << "the scenario did not finish in time";
  if (worker.joinable()) worker.join();
}

}  // namespace
}  // namespace ordavo::shell
