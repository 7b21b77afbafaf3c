/*
 * Registers the GTK shell's bridge commands: image decoding through gdk-pixbuf, menu building and
 * display, tray icons, read-only window and web view queries, and a resolver for desktop
 * directories. add_gtk_commands is the entry point; it creates one resource table and one
 * ShownMenus tracker and hands them to the image, menu, menu display and tray commands, so all of
 * them work on the same table. Menu node changes are forwarded to the tracker so menubars and tray
 * menus are rebuilt. Window and web view commands find their window by a "label" argument, or else
 * the caller's own window, and turn GDK's logical pixels into physical ones by multiplying by the
 * integer scale factor.
 */
#include "shell/gtk/gtk_commands.h"

#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>

#include "shell/bridge/image_commands.h"
#include "shell/bridge/menu_commands.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_bridge_menus.h"
#include "shell/gtk/gtk_tray.h"
#include "shell/gtk/gtk_window.h"

namespace ordavo::shell::gtk {
namespace {

using nlohmann::json;
using Query = std::function<Result<json>(GtkShellWindow& window)>;

json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }
// Negative sizes are clamped to zero, so callers never see a negative width or height.
json size_json(int w, int h) { return {{"width", std::max(0, w)}, {"height", std::max(0, h)}}; }

// GDK reports monitor geometry in logical pixels; multiplying by the scale factor gives physical
// ones. For example, a monitor at logical (1920, 0) sized 1280x720 with scale 2 is reported at
// (3840, 0) sized 2560x1440. A null monitor yields JSON null, and a monitor without a model name
// gets a null "name".
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return json();
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json()},
          {"position", position_json(area.x * s, area.y * s)},
          {"size", size_json(area.width * s, area.height * s)},
          {"scaleFactor", s}};
}

// The window a call is about: "label" when given, else the calling page's own window.
std::shared_ptr<GtkShellWindow> target_window(GtkApp& app, const bridge::BridgeCall& call,
                                              const bridge::Caller& caller) {
  // The caller's window is the default; a "label" argument that is not a string is ignored rather
  // than rejected.
  std::string label = caller.window_label;
  if (auto given = call.args.find("label"); given != call.args.end() && given->is_string())
    label = given->get<std::string>();
  // The cast yields null both when no window has the label and when it is not a GtkShellWindow;
  // the handlers turn that into an error.
  return std::dynamic_pointer_cast<GtkShellWindow>(app.find_window(label));
}

void add_window_queries(bridge::BridgeDispatcher& dispatcher, GtkApp& app) {
  // Wraps each query in a handler registered as "window.<command>". The handler captures the app
  // by reference, so the app must outlive the dispatcher's handlers.
  auto query = [&dispatcher, &app](const std::string& command, Query fn) {
    dispatcher.add("window." + command,
                   [&app, fn](const bridge::BridgeCall& call, const bridge::Caller& caller, bridge::Reply reply) {
                     auto window = target_window(app, call, caller);
                     // A window whose GTK window is already gone is reported the same way as a
                     // missing one, so queries can always dereference gtk_window().
                     if (!window || !window->gtk_window()) return reply(Error("window not found"));
                     reply(fn(*window));
                   });
  };
  // Adapts a bool getter into a query whose reply is a JSON boolean.
  auto flag = [&query](const std::string& command, std::function<bool(GtkShellWindow&)> fn) {
    query(command, [fn](GtkShellWindow& w) -> Result<json> { return json(fn(w)); });
  };
  auto widget = [](GtkShellWindow& w) { return GTK_WIDGET(w.gtk_window()); };
  // The integer GTK scale factor of the window's widget, used to turn logical coordinates into
  // physical ones.
  auto scale = [widget](GtkShellWindow& w) { return gtk_widget_get_scale_factor(widget(w)); };

  query("title", [](GtkShellWindow& w) -> Result<json> {
    const char* title = gtk_window_get_title(w.gtk_window());
    return json(title ? title : "");
  });
  query("inner_size", [](GtkShellWindow& w) -> Result<json> {
    auto state = w.state();
    // A failed state() is passed through as the reply. The sizes are truncated to int before
    // clamping.
    if (!state) return state.error();
    return size_json(static_cast<int>(state->inner_size.width), static_cast<int>(state->inner_size.height));
  });
  query("outer_position", [](GtkShellWindow& w) -> Result<json> {
    auto state = w.state();
    if (!state) return state.error();
    return position_json(state->outer_position.x, state->outer_position.y);
  });
  // The on-screen origin of the window's content, in logical pixels times the scale. An unrealized
  // widget has no GDK window, and its origin is reported as (0, 0).
  query("inner_position", [widget, scale](GtkShellWindow& w) -> Result<json> {
    GdkWindow* gdk_window = gtk_widget_get_window(widget(w));
    int x = 0, y = 0;
    if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
    return position_json(x * scale(w), y * scale(w));
  });
  // Frame extents include the window manager's decorations; without a GDK window the size is 0x0.
  query("outer_size", [widget, scale](GtkShellWindow& w) -> Result<json> {
    GdkWindow* gdk_window = gtk_widget_get_window(widget(w));
    GdkRectangle frame{0, 0, 0, 0};
    if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
    return size_json(frame.width * scale(w), frame.height * scale(w));
  });
  query("scale_factor", [scale](GtkShellWindow& w) -> Result<json> { return json(scale(w)); });
  // Without a GDK window there is no monitor to look up, and the reply is JSON null.
  query("current_monitor", [widget](GtkShellWindow& w) -> Result<json> {
    GdkWindow* gdk_window = gtk_widget_get_window(widget(w));
    GdkDisplay* display = gtk_widget_get_display(widget(w));
    return monitor_json(gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr);
  });
  // Reads the desktop-wide prefer-dark setting from the default GtkSettings, so every window gets
  // the same answer; "dark" only when that setting is true.
  query("theme", [](GtkShellWindow&) -> Result<json> {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark ? "dark" : "light");
  });
  // Flips the current GTK maximized state and replies with null.
  query("toggle_maximize", [](GtkShellWindow& w) -> Result<json> {
    w.set_maximized(!gtk_window_is_maximized(w.gtk_window()));
    return json();
  });
  // Mobile-only notions: nothing to report on this desktop.
  query("activity_name", [](GtkShellWindow&) -> Result<json> { return json(); });
  query("scene_identifier", [](GtkShellWindow&) -> Result<json> { return json(); });

  flag("is_maximized", [](GtkShellWindow& w) { return gtk_window_is_maximized(w.gtk_window()) != FALSE; });
  // A failed state() reads as not minimized rather than as an error; the same holds for
  // is_fullscreen.
  flag("is_minimized", [](GtkShellWindow& w) {
    auto s = w.state();
    return s && s->minimized;
  });
  flag("is_fullscreen", [](GtkShellWindow& w) {
    auto s = w.state();
    return s && s->fullscreen;
  });
  flag("is_visible", [widget](GtkShellWindow& w) { return gtk_widget_get_visible(widget(w)) != FALSE; });
  flag("is_focused", [](GtkShellWindow& w) { return gtk_window_is_active(w.gtk_window()) != FALSE; });
  flag("is_decorated", [](GtkShellWindow& w) { return gtk_window_get_decorated(w.gtk_window()) != FALSE; });
  flag("is_resizable", [](GtkShellWindow& w) { return gtk_window_get_resizable(w.gtk_window()) != FALSE; });
  flag("is_closable", [](GtkShellWindow& w) { return gtk_window_get_deletable(w.gtk_window()) != FALSE; });
  flag("is_enabled", [widget](GtkShellWindow& w) { return gtk_widget_get_sensitive(widget(w)) != FALSE; });
  flag("is_always_on_top", [](GtkShellWindow& w) { return w.properties().always_on_top; });
  // Needs both the window's maximizable property and a resizable GTK window.
  flag("is_maximizable",
       [](GtkShellWindow& w) { return w.properties().maximizable && gtk_window_get_resizable(w.gtk_window()); });
  flag("is_minimizable", [](GtkShellWindow& w) { return w.properties().minimizable; });

  dispatcher.add("window.list", [&app](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) {
    reply(json(app.window_labels()));
  });
  // Replies with an empty array when there is no default display.
  dispatcher.add("window.available_monitors",
                 [](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) {
                   json out = json::array();
                   GdkDisplay* display = gdk_display_get_default();
                   for (int i = 0, n = display ? gdk_display_get_n_monitors(display) : 0; i < n; ++i) {
                     out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
                   }
                   reply(out);
                 });
  dispatcher.add("window.primary_monitor", [](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // When GDK names no primary monitor, the first one is used; with no monitors at all the reply
    // is null.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    reply(monitor_json(monitor));
  });
  dispatcher.add("window.monitor_from_point",
                 [](const bridge::BridgeCall& call, const bridge::Caller&, bridge::Reply reply) {
                   auto x = call.args.find("x"), y = call.args.find("y");
                   if (x == call.args.end() || y == call.args.end() || !x->is_number() || !y->is_number()) {
                     return reply(Error("x and y must be numbers"));
                   }
                   GdkDisplay* display = gdk_display_get_default();
                   if (!display) return reply(json());
                   // The point is in physical pixels; GDK's monitors are laid out in logical ones.
                   for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
                     GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                     GdkRectangle a;
                     gdk_monitor_get_geometry(monitor, &a);
                     double s = gdk_monitor_get_scale_factor(monitor), px = x->get<double>(), py = y->get<double>();
                     if (px >= a.x * s && px < (a.x + a.width) * s && py >= a.y * s && py < (a.y + a.height) * s) {
                       return reply(monitor_json(monitor));
                     }
                   }
                   reply(json());
                 });
  dispatcher.add("window.cursor_position", [](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return reply(Error("no pointer"));
    int x = 0, y = 0;
    // The position is in logical pixels; it is scaled by the factor of the monitor under it, or by
    // 1 when no monitor is found there.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    int s = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    reply(position_json(x * s, y * s));
  });
}

void add_webview_queries(bridge::BridgeDispatcher& dispatcher, GtkApp& app) {
  dispatcher.add("webview.list", [&app](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) {
    json out = json::array();
    // Each window holds one web view, listed under the window's own label.
    for (const auto& label : app.window_labels()) out.push_back({{"label", label}, {"windowLabel", label}});
    reply(out);
  });
  // Registers "webview.position" or "webview.size" from the view's allocation within its window,
  // converted to physical pixels with the view's scale factor.
  auto geometry = [&dispatcher, &app](const std::string& command, bool position) {
    dispatcher.add("webview." + command,
                   [&app, position](const bridge::BridgeCall& call, const bridge::Caller& caller, bridge::Reply reply) {
                     auto window = target_window(app, call, caller);
                     if (!window || !window->web_view()) return reply(Error("web view not found"));
                     GtkAllocation a;
                     gtk_widget_get_allocation(GTK_WIDGET(window->web_view()), &a);
                     int s = gtk_widget_get_scale_factor(GTK_WIDGET(window->web_view()));
                     reply(position ? position_json(a.x * s, a.y * s) : size_json(a.width * s, a.height * s));
                   });
  };
  geometry("position", true);
  geometry("size", false);
  // The program's views have no developer tools (see shell/platform.h): nothing to toggle.
  dispatcher.add("webview.toggle_devtools",
                 [](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) { reply(json()); });
}

// The well-known directories of this desktop (XDG), optionally with a relative path below.
void add_directory_resolver(bridge::BridgeDispatcher& dispatcher, GtkApp& app) {
  // Maps a directory name onto GLib's user directories. XDG special directories can be unset,
  // which leaves base empty, and that is reported below as an error instead of resolving to the
  // working directory.
  dispatcher.add("path.resolve_directory",
                 [&app](const bridge::BridgeCall& call, const bridge::Caller&, bridge::Reply reply) {
                   auto name = call.args.find("directory");
                   if (name == call.args.end() || !name->is_string()) return reply(Error("directory must be a string"));
                   std::string d = name->get<std::string>();
                   const std::string& id = app.settings().identifier;
                   // GLib may return null for an unset special directory; this helper turns that
                   // into an empty string.
                   auto special = [](GUserDirectory which) -> std::string {
                     const char* dir = g_get_user_special_dir(which);
                     return dir ? dir : "";
                   };
                   std::filesystem::path base;
                   if (d == "home")
                     base = g_get_home_dir();
                   else if (d == "config")
                     base = g_get_user_config_dir();
                   else if (d == "data" || d == "local_data")
                     base = g_get_user_data_dir();
                   else if (d == "cache")
                     base = g_get_user_cache_dir();
                   else if (d == "temp")
                     base = g_get_tmp_dir();
                   else if (d == "runtime")
                     base = g_get_user_runtime_dir();
                   else if (d == "font")
                     base = std::filesystem::path(g_get_user_data_dir()) / "fonts";
                   else if (d == "desktop")
                     base = special(G_USER_DIRECTORY_DESKTOP);
                   else if (d == "document")
                     base = special(G_USER_DIRECTORY_DOCUMENTS);
                   else if (d == "download")
                     base = special(G_USER_DIRECTORY_DOWNLOAD);
                   else if (d == "audio")
                     base = special(G_USER_DIRECTORY_MUSIC);
                   else if (d == "picture")
                     base = special(G_USER_DIRECTORY_PICTURES);
                   else if (d == "public")
                     base = special(G_USER_DIRECTORY_PUBLIC_SHARE);
                   else if (d == "template")
                     base = special(G_USER_DIRECTORY_TEMPLATES);
                   else if (d == "video")
                     base = special(G_USER_DIRECTORY_VIDEOS);
                   else if (d == "app_config")
                     base = app.data_dir();
                   else if (d == "app_data" || d == "app_local_data")
                     base = std::filesystem::path(g_get_user_data_dir()) / id;
                   else if (d == "app_cache")
                     base = std::filesystem::path(g_get_user_cache_dir()) / id;
                   else if (d == "app_log")
                     base = std::filesystem::path(g_get_user_state_dir()) / id / "logs";
                   else if (d == "executable" || d == "resource") {
                     // Both "executable" and "resource" resolve to the folder that holds the
                     // running executable; a failure to find it is passed through as the reply.
                     auto exe = app.executable_path();
                     if (!exe) return reply(exe.error());
                     base = exe->parent_path();
                   } else {
                     return reply(Error("unknown directory: " + d));
                   }
                   if (base.empty()) return reply(Error("the directory " + d + " is not set on this desktop"));
                   // A "path" that is not a string is ignored. An absolute one is rejected because
                   // appending an absolute path with /= would replace the base entirely.
                   if (auto below = call.args.find("path"); below != call.args.end() && below->is_string()) {
                     std::filesystem::path rel(below->get<std::string>());
                     if (rel.is_absolute()) return reply(Error("path must be relative"));
                     base /= rel;
                   }
                   // Normalizes textually without touching the filesystem: base /home/u with path
                   // "docs/./x/../y" gives "/home/u/docs/y".
                   reply(json(base.lexically_normal().string()));
                 });
}

// An image decoded by gdk-pixbuf, as straight RGBA.
Result<bridge::Image> image_of(GdkPixbuf* pixbuf) {
  // The input pixbuf stays owned by the caller. gdk_pixbuf_add_alpha returns a new pixbuf that
  // always has an alpha channel, with opaque alpha added when the source had none, so each pixel
  // is 4 bytes.
  if (!pixbuf) return Error("the image could not be decoded");
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (!rgba) return Error("the image could not be converted");
  bridge::Image image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  int stride = gdk_pixbuf_get_rowstride(rgba);
  // Rows may be padded to the rowstride, so only width*4 bytes are copied from each row. For
  // example, a 3-pixel-wide row copies 12 bytes even when its stride is 16.
  for (int y = 0; y < image.height; ++y) {
    image.rgba.insert(image.rgba.end(), pixels + y * stride, pixels + y * stride + image.width * 4);
  }
  g_object_unref(rgba);
  return image;
}

Result<bridge::Image> decode_bytes(const std::vector<std::uint8_t>& encoded) {
  // The whole buffer is written in one call, then the loader is closed to finish decoding.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error);
  // Close runs even after a failed write so the loader is finished. It is then given no error
  // slot, which keeps the write's error as the one reported.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  Result<bridge::Image> image =
      written && closed ? image_of(gdk_pixbuf_loader_get_pixbuf(loader))
                        : Result<bridge::Image>(Error(error ? error->message : "the image could not be decoded"));
  if (error) g_error_free(error);
  g_object_unref(loader);
  return image;
}

Result<bridge::Image> decode_file(const std::filesystem::path& file) {
  GError* error = nullptr;
  // This pixbuf is a new reference owned here and released once its pixels are copied.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!pixbuf) {
    std::string text = error ? error->message : "the image could not be read";
    if (error) g_error_free(error);
    return Error(text);
  }
  auto image = image_of(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

}  // namespace

void add_gtk_commands(bridge::BridgeDispatcher& dispatcher, GtkApp& app) {
  auto resources = std::make_shared<bridge::ResourceTable>();
  // Images are decoded with the gdk-pixbuf functions above and stored in the table shared with the
  // menu and tray commands.
  bridge::add_image_commands(dispatcher, resources, {decode_bytes, decode_file});
  auto shown = std::make_shared<ShownMenus>();
  // When a menu command changes a node, the tracker rebuilds every shown menubar or tray menu that
  // contains it.
  bridge::add_menu_commands(dispatcher, resources, [shown](const bridge::MenuNode& node) { shown->changed(node); });
  add_menu_display_commands(dispatcher, app, resources, shown);
  add_tray_commands(dispatcher, app, resources, shown);
  add_window_queries(dispatcher, app);
  add_webview_queries(dispatcher, app);
  add_directory_resolver(dispatcher, app);
}

}  // namespace ordavo::shell::gtk
