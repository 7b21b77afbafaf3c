/*
 * Holds the fixed list of bridge commands for each facility as constexpr arrays and answers
 * whether a plugin, or a command of a plugin, is in it. Lookups are linear scans: find_plugin
 * walks the fifteen entries in order and returns the first whose name matches, and
 * is_known_command then scans that entry's names. Nothing is allocated and nothing changes at run
 * time, so every lookup only reads constant data.
 */
#include "shell/bridge/command_catalogue.h"

#include <algorithm>
#include <array>

namespace ordavo::shell::bridge {
namespace {

using Names = std::string_view;

// clang-format off
constexpr Names APP[] = {"bundle_type", "identifier", "name", "version", "shell_version",
                         "supports_multiple_windows", "register_listener", "remove_listener",
                         "show", "hide", "set_theme", "default_window_icon"};
// Names are compared exactly, case included, so "event.Emit" is not a known command.
constexpr Names EVENT[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr Names IMAGE[] = {"from_rgba", "from_bytes", "from_path", "rgba", "size"};
// Several names recur across groups ("new", "show", "list"); they are told apart only by their
// group, as "plugin.command".
constexpr Names MENU[] = {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at",
                          "items", "get", "popup", "set_as_app_menu", "set_as_window_menu",
                          "set_as_window_list_menu", "set_as_help_menu", "text", "set_text", "is_enabled",
                          "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon"};
constexpr Names PATH[] = {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                          "resolve_directory"};
// A one-command group: the rids that the image commands hand out are closed through it.
constexpr Names RESOURCES[] = {"close"};
constexpr Names TRAY[] = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
constexpr Names WEBVIEW[] = {"list", "toggle_devtools", "position", "size", "create", "close", "navigate",
                             "set_position", "set_size", "set_focus", "set_zoom", "reparent",
                             "clear_browsing_data", "set_background_color", "show", "hide"};
constexpr Names WINDOW[] = {
    // queries (and toggle_maximize)
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "list", "inner_position",
    "inner_size", "toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "scale_factor", "scene_identifier", "theme", "title",
    // changes
    "create", "close", "destroy", "show", "hide", "maximize", "unmaximize", "minimize", "unminimize",
    "center", "set_focus", "set_title", "set_size", "set_min_size", "set_max_size", "set_position",
    "set_resizable", "set_decorations", "set_always_on_top", "set_fullscreen", "set_icon",
    "start_dragging", "request_user_attention", "set_enabled", "set_closable"};
// The group names here are the same strings bridge_script uses for facilities, hyphens included.
constexpr Names DEEP_LINK[] = {"get_current", "register", "unregister", "is_registered"};
constexpr Names DIALOG[] = {"open", "save", "message", "ask", "confirm"};
constexpr Names NOTIFICATION[] = {"notify", "show", "batch", "cancel", "get_pending", "get_active",
                                  "remove_active", "is_permission_granted", "request_permission",
                                  "permission_state", "check_permissions", "register_action_types",
                                  "register_listener", "create_channel", "delete_channel", "list_channels"};
constexpr Names OPENER[] = {"open_url", "open_path", "reveal_item_in_dir"};
constexpr Names UPDATER[] = {"check", "download", "install", "download_and_install"};
constexpr Names WINDOW_STATE[] = {"save_window_state", "restore_state", "filename"};
// clang-format on

constexpr std::array<PluginCommands, 15> CATALOGUE{{
    {"app", APP},
    {"event", EVENT},
    {"image", IMAGE},
    {"menu", MENU},
    {"path", PATH},
    {"resources", RESOURCES},
    {"tray", TRAY},
    {"webview", WEBVIEW},
    {"window", WINDOW},
    {"deep-link", DEEP_LINK},
    {"dialog", DIALOG},
    {"notification", NOTIFICATION},
    {"opener", OPENER},
    {"updater", UPDATER},
    {"window-state", WINDOW_STATE},
}};

// Plugin names in CATALOGUE are distinct, so the first match is the only one. Any name not listed,
// the empty string included, gives nullptr.
const PluginCommands* find_plugin(std::string_view plugin) {
  auto it = std::find_if(CATALOGUE.begin(), CATALOGUE.end(), [&](const auto& p) { return p.plugin == plugin; });
  return it == CATALOGUE.end() ? nullptr : &*it;
}

}  // namespace

// The span views the static array itself, so a caller may keep it for the life of the program.
std::span<const PluginCommands> command_catalogue() { return CATALOGUE; }

// Checks only the plugin name: a known plugin with an unknown command passes here and fails
// is_known_command.
bool is_known_plugin(std::string_view plugin) { return find_plugin(plugin) != nullptr; }

// Example: ("window", "set_title") finds the window entry and then "set_title" in its list, giving
// true. ("window", "emit") finds the entry but not the name, giving false. ("win", "list") finds
// no entry, and the && stops before any list is read.
bool is_known_command(std::string_view plugin, std::string_view command) {
  const PluginCommands* p = find_plugin(plugin);
  return p && std::find(p->commands.begin(), p->commands.end(), command) != p->commands.end();
}

}  // namespace ordavo::shell::bridge
