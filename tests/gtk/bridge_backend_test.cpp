// The script bridge of the WebKitGTK backend as the program assembles it: the application's
// windows carry the bridge scripts, calls reach the backend's commands through the capability
// table, and a notification of window "main" reaches the desktop's notification daemon. The
// pages report what they got by loading a report address of the embedded-pages scheme.

#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>
#include <cstdio>
#include <map>
#include <optional>
#include <mutex>

#include "config/capability_table.h"
#include "config/client_config.h"
#include "core/percent_decode.h"
#include "shell/gtk/gtk_backend.h"
#include "support/temp_dir.h"

namespace ordavo::shell {
namespace {

using nlohmann::json;

// Tries the bridge and reports. The window's label is in the query of the page's address.
const char* PROBE_PAGE = R"html(<!DOCTYPE html><meta charset="utf-8"><title>probe window</title><script>
(async () => {
  const b = window.__ORDAVO_BRIDGE__;
  const r = { label: location.search.slice(1) };
  const t = async (k, p) => { try { r[k] = "ok " + JSON.stringify(await p); } catch (e) { r[k] = String(e); } };
  await t("title", b.invoke("window", "title"));
  await t("visible", b.invoke("window", "is_visible"));
  await t("list", b.invoke("window", "list"));
  await t("name", b.invoke("app", "name"));
  await t("join", b.invoke("path", "join", { paths: ["/a", "b", "../c"] }));
  await t("move", b.invoke("window", "set_position", { x: 1, y: 1 }));
  // A PNG made by the engine, decoded by the shell.
  const canvas = document.createElement("canvas");
  canvas.width = 3; canvas.height = 2;
  const g = canvas.getContext("2d");
  g.fillStyle = "rgb(255, 0, 0)"; g.fillRect(0, 0, 3, 2);
  const png = new Uint8Array(await (await new Promise(r => canvas.toBlob(r, "image/png"))).arrayBuffer());
  await t("png", b.invoke("image", "from_bytes", { bytes: Array.from(png) }).then(async rid => {
    const size = await b.invoke("image", "size", { rid });
    const pixels = await b.invoke("image", "rgba", { rid });
    await b.invoke("resources", "close", { rid });
    return [size, pixels.length, pixels.slice(0, 4)];
  }));
  await t("open", b.invoke("opener", "open_url", { url: "https://www.example.org/" }));
  // A menu popped up at the pointer: the test picks its first item with the keyboard.
  if (r.label === "main") {
    const picked = new Promise(res => { b.on("menu", m => res(m.id)); setTimeout(() => res("nothing picked"), 10000); });
    const item = await b.invoke("menu", "new", { kind: "item", id: "pick", text: "选择" });
    const menu = await b.invoke("menu", "new", { kind: "menu", items: [item.rid] });
    await t("popup", b.invoke("menu", "popup", { rid: menu.rid }));
    await fetch("ordavo-app://localhost/popped");
    r.picked = await picked;
    // A tray icon with that menu, an icon and a title, as a StatusNotifierItem.
    const icon = await b.invoke("image", "from_rgba", { width: 2, height: 2, rgba: new Array(16).fill(200) });
    await t("tray", b.invoke("tray", "new", { id: "probe", icon: icon, menu: menu.rid, title: "托盘标题" }));
    await t("trayById", b.invoke("tray", "get_by_id", { id: "probe" }));
    await fetch("ordavo-app://localhost/tray");
  }
  r.permission = await Notification.requestPermission();
  r.note = await new Promise(res => {
    const n = new Notification("后端通知", { body: "来自 " + r.label });
    n.onshow = () => res("show");
    n.onerror = () => res("error");
  });
  location.href = "ordavo-app://localhost/report?" + encodeURIComponent(JSON.stringify(r));
})();
</script>)html";

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Summaries and bodies in the daemon's history.
std::multimap<std::string, std::string> notification_history() {
  run_command("dunstctl close-all");
  std::multimap<std::string, std::string> out;
  auto history = json::parse(run_command("dunstctl history"), nullptr, false);
  if (!history.is_object()) return out;
  for (const auto& group : history.value("data", json::array())) {
    for (const auto& note : group) out.emplace(note["summary"].value("data", ""), note["body"].value("data", ""));
  }
  return out;
}

// Runs fn on the GTK thread and waits for its answer (from another thread); nothing when the loop
// does not answer within two seconds (it has ended).
template <typename F>
auto on_gtk_thread(F fn) -> std::optional<decltype(fn())> {
  using R = decltype(fn());
  auto task = new std::packaged_task<R()>(std::move(fn));
  auto answer = task->get_future();
  g_idle_add([](gpointer t) {
    auto* task = static_cast<std::packaged_task<R()>*>(t);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
  }, task);
  if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

bool popup_menu_shown() {
  GList* toplevels = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    shown = shown || (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data)));
  }
  g_list_free(toplevels);
  return shown;
}

// A stand-in for the desktop's tray (a StatusNotifierWatcher) on the session bus: it records the
// item that registers, whose properties the test then reads like a tray would.
class TrayWatcher {
 public:
  TrayWatcher() {
    static const char* xml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal></interface></node>)xml";
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* watcher = static_cast<TrayWatcher*>(self);
          if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const char* item = nullptr;
            g_variant_get(parameters, "(&s)", &item);
            std::lock_guard lock(watcher->mutex_);
            watcher->sender_ = sender;
            watcher->path_ = item && item[0] == '/' ? item : "/StatusNotifierItem";
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) -> GVariant* {
          std::string_view name(property);
          if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (name == "ProtocolVersion") return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr, {}};
    if (bus_) {
      g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr, nullptr);
      owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                            nullptr, nullptr, nullptr, nullptr);
    }
  }
  ~TrayWatcher() {
    if (owner_) g_bus_unown_name(owner_);
    g_dbus_node_info_unref(info_);
    if (bus_) g_object_unref(bus_);
  }

  // From a thread other than the GTK one: the registered item's properties, once it registered.
  json item_properties() {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (!sender_.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string sender, path;
    {
      std::lock_guard lock(mutex_);
      sender = sender_;
      path = path_;
    }
    if (sender.empty()) return json();
    // A connection of its own, so the GTK thread can answer while this one waits.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* own = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!own) return json();
    GVariant* all = g_dbus_connection_call_sync(own, sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                                                g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(own);
    if (!all) return json();
    json out = json::object();
    GVariant* dict = g_variant_get_child_value(all, 0);
    for (const char* key : {"Title", "Status", "IconName", "Id"}) {
      const char* value = nullptr;
      if (g_variant_lookup(dict, key, "&s", &value)) out[key] = value;
    }
    g_variant_unref(dict);
    g_variant_unref(all);
    return out;
  }

 private:
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint owner_ = 0;
  std::mutex mutex_;
  std::string sender_, path_;
};

TEST(GtkBridge, WindowsOfTheApplicationCallThroughTheCapabilityTable) {
  ASSERT_EQ(config::client_config().embedded_scheme, "ordavo-app");
  testing::TempDir home;
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().c_str());
  auto before = notification_history();
  auto table = config::make_capability_table("demo.ordavo.com", "ordavo.com");
  TrayWatcher watcher;
  std::vector<std::thread> helpers;
  json tray_item;

  std::mutex mutex;
  std::map<std::string, json> reports;
  App* running = nullptr;

  AppDefinition definition;
  definition.config = &config::client_config();
  definition.capabilities = &table;
  definition.serve_embedded = [&](const std::string& url) -> std::optional<EmbeddedResponse> {
    std::string page = PROBE_PAGE;
    if (url.ends_with("/popped")) {
      // Once the menu is on screen, pick its first item with the keyboard.
      helpers.emplace_back([] {
        for (int i = 0; i < 200; ++i) {
          auto shown = on_gtk_thread(popup_menu_shown);
          if (!shown) return;  // the run is over
          if (*shown) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        run_command("xdotool key Down Return");
      });
    }
    if (url.ends_with("/tray")) helpers.emplace_back([&] { tray_item = watcher.item_properties(); });
    if (auto q = url.find("/report?"); q != std::string::npos) {
      auto report = json::parse(percent_decode(url.substr(q + 8)), nullptr, false);
      std::lock_guard lock(mutex);
      if (report.is_object()) reports[report.value("label", "")] = report;
      if (reports.size() == 2 && running) running->exit(0);
      page = "<p>reported</p>";
    }
    return EmbeddedResponse{{page.begin(), page.end()}, "text/html"};
  };
  definition.setup = [&](App& app) -> Result<void> {
    {
      std::lock_guard lock(mutex);
      running = &app;
    }
    for (const char* label : {"main", "splash"}) {
      WindowProperties p;
      p.label = label;
      p.title = std::string("probe ") + label;
      p.content = WindowContent::embedded(std::string("probe.html?") + label);
      p.inner_size = {400, 300};
      if (auto made = app.create_window(p); !made) return made.error();
    }
    // Ends the run if the pages never report, so the test fails instead of hanging.
    g_timeout_add_seconds(60, [](gpointer a) -> gboolean {
      static_cast<App*>(a)->exit(3);
      return G_SOURCE_REMOVE;
    }, &app);
    return success();
  };

  char arg0[] = "gtk_bridge_tests";
  char* argv[] = {arg0, nullptr};
  auto backend = gtk::make_gtk_backend(1, argv);
  auto built = backend->build(std::move(definition));
  ASSERT_TRUE(built.ok()) << built.error().display();
  EXPECT_EQ(backend->run([](App&, RunEvent) {}), 0) << "the pages did not report in time";
  for (auto& helper : helpers) helper.join();

  std::lock_guard lock(mutex);
  ASSERT_EQ(reports.count("main"), 1u);
  ASSERT_EQ(reports.count("splash"), 1u);
  const json& main = reports["main"];
  EXPECT_EQ(main["title"], "ok \"probe main\"");
  EXPECT_EQ(main["visible"], "ok true");
  EXPECT_EQ(main["list"], "ok [\"main\",\"splash\"]");
  EXPECT_EQ(main["name"], "ok " + json(config::client_config().product_name).dump(-1, ' ', false));
  EXPECT_EQ(main["join"], "ok \"/a/c\"");
  EXPECT_EQ(main["move"], "Command window.set_position not allowed by ACL");
  EXPECT_EQ(main["png"], "ok [{\"height\":2,\"width\":3},24,[255,0,0,255]]");
  EXPECT_EQ(main["open"], "Command opener.open_url not allowed by ACL");
  EXPECT_EQ(main["popup"], "ok null");
  EXPECT_EQ(main["picked"], "pick");
  EXPECT_TRUE(main["tray"].get<std::string>().starts_with("ok {")) << main["tray"];
  EXPECT_EQ(main["trayById"], "ok " + json::parse(main["tray"].get<std::string>().substr(3))["rid"].dump());
  EXPECT_EQ(tray_item.value("Title", ""), "托盘标题") << tray_item;
  EXPECT_EQ(tray_item.value("Status", ""), "Active");
  std::string icon = tray_item.value("IconName", "");
  EXPECT_TRUE(icon.ends_with(".png")) << icon;
  EXPECT_EQ(main["permission"], "granted");
  EXPECT_EQ(main["note"], "show");

  const json& splash = reports["splash"];
  for (const char* key : {"title", "visible", "list", "name", "join", "move", "png", "open"}) {
    EXPECT_TRUE(splash[key].get<std::string>().ends_with(" not allowed by ACL")) << key << ": " << splash[key];
  }
  EXPECT_EQ(splash["permission"], "denied");
  EXPECT_EQ(splash["note"], "error");

  auto after = notification_history();
  EXPECT_EQ(after.count("后端通知") - before.count("后端通知"), 1u);
  auto shown = after.find("后端通知");
  ASSERT_NE(shown, after.end());
  EXPECT_EQ(shown->second, "来自 main");
}

}  // namespace
}  // namespace ordavo::shell
