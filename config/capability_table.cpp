/*
 * Builds the shell's grant table from a fixed list of 140 rows, each pairing a bridge command with
 * one of three origin kinds. make_capability_table turns every row into a grant for the window
 * "main". It maps the row's kind either to the embedded-pages rule or to an https rule whose host
 * and port come from the two strings it is given, each split at its last colon. capability_table
 * builds the program's own table once, on first call, from the build's demo host and the first
 * configured service domain, and every caller then gets that same immutable table.
 */
#include "config/capability_table.h"

#include <array>
#include <string_view>

#include "config/build_settings.h"
#include "config/client_config.h"

namespace ordavo::config {
namespace {

// Which origin a row is granted to. DEMO and COM_SUBDOMAINS are turned into https rules by
// make_capability_table; a new kind added here also needs a branch there, or its rows keep the
// embedded-pages rule.
enum class Origin { EMBEDDED, DEMO, COM_SUBDOMAINS };
using enum Origin;

// One line of the static table. A command may appear in several rows, one per origin kind, and
// each row becomes its own grant.
struct Row {
  // Points at a string literal, so the view stays valid for the whole program; each grant gets its
  // own std::string copy.
  std::string_view command;
  Origin origin;
};

// Every row is for the window "main". The embedded pages get the shell's default command sets
// and the notification commands; the service's pages get the notification commands only, over
// https from the demo host and from the subdomains of the .com domain (the .cn domain: nothing).
constexpr std::array<Row, 140> ROWS{{
    // application (8)
    {"app.bundle_type", EMBEDDED},
    {"app.identifier", EMBEDDED},
    {"app.name", EMBEDDED},
    {"app.version", EMBEDDED},
    {"app.shell_version", EMBEDDED},
    {"app.supports_multiple_windows", EMBEDDED},
    {"app.register_listener", EMBEDDED},
    {"app.remove_listener", EMBEDDED},
    // events (4)
    {"event.emit", EMBEDDED},
    {"event.emit_to", EMBEDDED},
    {"event.listen", EMBEDDED},
    {"event.unlisten", EMBEDDED},
    // images (5)
    {"image.from_rgba", EMBEDDED},
    {"image.from_bytes", EMBEDDED},
    {"image.from_path", EMBEDDED},
    {"image.rgba", EMBEDDED},
    {"image.size", EMBEDDED},
    // menus (22)
    {"menu.new", EMBEDDED},
    {"menu.create_default", EMBEDDED},
    {"menu.append", EMBEDDED},
    {"menu.prepend", EMBEDDED},
    {"menu.insert", EMBEDDED},
    {"menu.remove", EMBEDDED},
    {"menu.remove_at", EMBEDDED},
    {"menu.items", EMBEDDED},
    {"menu.get", EMBEDDED},
    {"menu.popup", EMBEDDED},
    {"menu.set_as_app_menu", EMBEDDED},
    {"menu.set_as_window_menu", EMBEDDED},
    {"menu.set_as_window_list_menu", EMBEDDED},
    {"menu.set_as_help_menu", EMBEDDED},
    {"menu.text", EMBEDDED},
    {"menu.set_text", EMBEDDED},
    {"menu.is_enabled", EMBEDDED},
    {"menu.set_enabled", EMBEDDED},
    {"menu.is_checked", EMBEDDED},
    {"menu.set_checked", EMBEDDED},
    {"menu.set_accelerator", EMBEDDED},
    {"menu.set_icon", EMBEDDED},
    // paths (8)
    {"path.basename", EMBEDDED},
    {"path.dirname", EMBEDDED},
    {"path.extname", EMBEDDED},
    {"path.is_absolute", EMBEDDED},
    {"path.join", EMBEDDED},
    {"path.normalize", EMBEDDED},
    {"path.resolve", EMBEDDED},
    {"path.resolve_directory", EMBEDDED},
    // resources (1)
    {"resources.close", EMBEDDED},
    // tray (12)
    {"tray.get_by_id", EMBEDDED},
    {"tray.new", EMBEDDED},
    {"tray.remove_by_id", EMBEDDED},
    {"tray.set_icon", EMBEDDED},
    {"tray.set_icon_as_template", EMBEDDED},
    {"tray.set_icon_with_as_template", EMBEDDED},
    {"tray.set_menu", EMBEDDED},
    {"tray.set_show_menu_on_left_click", EMBEDDED},
    {"tray.set_temp_dir_path", EMBEDDED},
    {"tray.set_title", EMBEDDED},
    {"tray.set_tooltip", EMBEDDED},
    {"tray.set_visible", EMBEDDED},
    // web view (4)
    {"webview.list", EMBEDDED},
    {"webview.toggle_devtools", EMBEDDED},
    {"webview.position", EMBEDDED},
    {"webview.size", EMBEDDED},
    // window queries (28)
    {"window.activity_name", EMBEDDED},
    {"window.available_monitors", EMBEDDED},
    {"window.current_monitor", EMBEDDED},
    {"window.cursor_position", EMBEDDED},
    {"window.list", EMBEDDED},
    {"window.inner_position", EMBEDDED},
    {"window.inner_size", EMBEDDED},
    {"window.toggle_maximize", EMBEDDED},
    {"window.is_always_on_top", EMBEDDED},
    {"window.is_closable", EMBEDDED},
    {"window.is_decorated", EMBEDDED},
    {"window.is_enabled", EMBEDDED},
    {"window.is_focused", EMBEDDED},
    {"window.is_fullscreen", EMBEDDED},
    {"window.is_maximizable", EMBEDDED},
    {"window.is_maximized", EMBEDDED},
    {"window.is_minimizable", EMBEDDED},
    {"window.is_minimized", EMBEDDED},
    {"window.is_resizable", EMBEDDED},
    {"window.is_visible", EMBEDDED},
    {"window.monitor_from_point", EMBEDDED},
    {"window.outer_position", EMBEDDED},
    {"window.outer_size", EMBEDDED},
    {"window.primary_monitor", EMBEDDED},
    {"window.scale_factor", EMBEDDED},
    {"window.scene_identifier", EMBEDDED},
    {"window.theme", EMBEDDED},
    {"window.title", EMBEDDED},
    // notification (16)
    {"notification.notify", EMBEDDED},
    {"notification.show", EMBEDDED},
    {"notification.batch", EMBEDDED},
    {"notification.cancel", EMBEDDED},
    {"notification.get_pending", EMBEDDED},
    {"notification.get_active", EMBEDDED},
    {"notification.remove_active", EMBEDDED},
    {"notification.is_permission_granted", EMBEDDED},
    {"notification.request_permission", EMBEDDED},
    {"notification.permission_state", EMBEDDED},
    {"notification.check_permissions", EMBEDDED},
    {"notification.register_action_types", EMBEDDED},
    {"notification.register_listener", EMBEDDED},
    {"notification.create_channel", EMBEDDED},
    {"notification.delete_channel", EMBEDDED},
    {"notification.list_channels", EMBEDDED},
    // notification, remote: https, the demo host (16)
    {"notification.notify", DEMO},
    {"notification.show", DEMO},
    {"notification.batch", DEMO},
    {"notification.cancel", DEMO},
    {"notification.get_pending", DEMO},
    {"notification.get_active", DEMO},
    {"notification.remove_active", DEMO},
    {"notification.is_permission_granted", DEMO},
    {"notification.request_permission", DEMO},
    {"notification.permission_state", DEMO},
    {"notification.check_permissions", DEMO},
    {"notification.register_action_types", DEMO},
    {"notification.register_listener", DEMO},
    {"notification.create_channel", DEMO},
    {"notification.delete_channel", DEMO},
    {"notification.list_channels", DEMO},
    // notification, remote: https, every subdomain of the .com domain (16)
    {"notification.notify", COM_SUBDOMAINS},
    {"notification.show", COM_SUBDOMAINS},
    {"notification.batch", COM_SUBDOMAINS},
    {"notification.cancel", COM_SUBDOMAINS},
    {"notification.get_pending", COM_SUBDOMAINS},
    {"notification.get_active", COM_SUBDOMAINS},
    {"notification.remove_active", COM_SUBDOMAINS},
    {"notification.is_permission_granted", COM_SUBDOMAINS},
    {"notification.request_permission", COM_SUBDOMAINS},
    {"notification.permission_state", COM_SUBDOMAINS},
    {"notification.check_permissions", COM_SUBDOMAINS},
    {"notification.register_action_types", COM_SUBDOMAINS},
    {"notification.register_listener", COM_SUBDOMAINS},
    {"notification.create_channel", COM_SUBDOMAINS},
    {"notification.delete_channel", COM_SUBDOMAINS},
    {"notification.list_channels", COM_SUBDOMAINS},
}};

// "host" or "host:port" split into its two parts.
std::pair<std::string, std::string> split_port(const std::string& host) {
  // The last colon, not the first, separates the port: "host:8443" gives {"host", "8443"}.
  auto colon = host.rfind(':');
  // Without a colon the port is empty; an empty input gives {"", ""}.
  if (colon == std::string::npos) return {host, ""};
  return {host.substr(0, colon), host.substr(colon + 1)};
}

}  // namespace

// Produces one grant per row in table order, so the result has ROWS.size() entries, with a command
// repeated once for each origin it is granted to.
CapabilityTable make_capability_table(const std::string& demo_host, const std::string& com_domain) {
  // Both inputs are split once before the loop; for "host:8443" every DEMO rule gets host "host"
  // and port "8443".
  auto [demo, demo_port] = split_port(demo_host);
  auto [domain, domain_port] = split_port(com_domain);
  CapabilityTable table;
  table.reserve(ROWS.size());
  for (const Row& row : ROWS) {
    // Every row starts with the embedded-pages rule, and only the two remote kinds replace it.
    OriginRule rule = OriginRule::embedded_pages();
    if (row.origin == DEMO) rule = OriginRule::remote("https", demo, demo_port);
    // The domain becomes a wildcard host: domain "d" gives the host "*.d", with the domain's port
    // passed separately.
    if (row.origin == COM_SUBDOMAINS) rule = OriginRule::remote("https", "*." + domain, domain_port);
    // Each grant names the single window "main"; the rule is moved in because it is rebuilt on the
    // next iteration.
    table.push_back({std::string(row.command), {"main"}, std::move(rule)});
  }
  return table;
}

// Returns a function-local static, so the table is built once and the reference stays valid until
// exit; concurrent first calls wait for that single initialisation.
const CapabilityTable& capability_table() {
  static const CapabilityTable table = [] {
    // client_config() is itself a function-local static built on its first call, so reading it
    // here does not depend on the construction order of globals.
    const auto& domains = client_config().service_domains;
    // Only the first service domain is used, which the configuration keeps as the .com one; the
    // empty check keeps front() off an empty vector, and the .com rows then get an empty domain.
    return make_capability_table(build::DEMO_HOST, domains.empty() ? std::string() : domains.front());
  }();
  return table;
}

}  // namespace ordavo::config
