// The capability table against the rules it was written from: every known command, from six
// window labels and eight page origins. The expectations are computed here from the rules (which
// groups the embedded pages get, which the service's pages get, how the patterns match), not read
// from the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/capability_table.h"
#include "config/client_config.h"
#include "shell/bridge/capability_check.h"
#include "shell/bridge/command_catalogue.h"

namespace ordavo::shell::bridge {
namespace {

// The granted command groups, told by what each command does.
// clang-format off
const std::map<std::string, std::vector<std::string>> GRANTED_GROUPS = {
    {"app", {"bundle_type", "identifier", "name", "version", "shell_version", "supports_multiple_windows",
             "register_listener", "remove_listener"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_rgba", "from_bytes", "from_path", "rgba", "size"}},
    {"menu", {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
              "set_as_app_menu", "set_as_window_menu", "set_as_window_list_menu", "set_as_help_menu", "text",
              "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"list", "toggle_devtools", "position", "size"}},
    // Window queries, and toggling maximised (the drag region's double click).
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "list",
                "inner_position", "inner_size", "toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
    {"notification", {"notify", "show", "batch", "cancel", "get_pending", "get_active", "remove_active",
                      "is_permission_granted", "request_permission", "permission_state", "check_permissions",
                      "register_action_types", "register_listener", "create_channel", "delete_channel",
                      "list_channels"}},
};
// Each group's command count, written out separately from GRANTED_GROUPS so that changing one list
// without the other fails the row test. They sum to 8+4+5+22+8+1+12+4+28+16 = 108.
const std::map<std::string, std::size_t> GROUP_SIZES = {
    {"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8}, {"resources", 1},
    {"tray", 12}, {"webview", 4}, {"window", 28}, {"notification", 16}};
// clang-format on

constexpr const char* DEMO = "demo.ordavo.com";
// The service domain: https pages on any subdomain of it count as service pages, but the bare
// domain does not.
constexpr const char* COM = "ordavo.com";
// Passed as the embedded origin to every check below, so only this exact text is Kind::Embedded.
constexpr const char* EMBEDDED = "ordavo-app://localhost";

// The three ways an origin is treated by the rules that `expected` restates.
enum class Kind { Embedded, RemoteService, RemoteOther };
// An origin paired with how the rules should treat it.
struct OriginCase {
  std::string origin;
  Kind kind;
};
// How each origin stands under the rules: embedded pages; https from the demo host or from a
// subdomain (any depth) of the .com domain; anything else.
const std::vector<OriginCase> ORIGINS = {
    {EMBEDDED, Kind::Embedded},
    {"https://app.ordavo.com", Kind::RemoteService},
    {"https://demo.ordavo.com", Kind::RemoteService},
    {"https://ordavo.com", Kind::RemoteOther},               // the bare domain
    {"https://app.ordavo.cn", Kind::RemoteOther},            // the .cn domain has no row
    {"http://app.ordavo.com", Kind::RemoteOther},            // not https
    {"https://a.b.c.ordavo.com", Kind::RemoteService},       // any depth
    {"https://app.ordavo.com.evil.net", Kind::RemoteOther},  // look-alike
    {"https://evilordavo.com", Kind::RemoteOther},           // no dot before the domain
    {"https://app.ordavo.com:8443", Kind::RemoteOther},      // the patterns name no port
    {"null", Kind::RemoteOther},                             // opaque origin (sandboxed frame)
    {"ordavo-app://other", Kind::RemoteOther},               // same scheme, not the embedded origin
};
// Only the exact label "main" is granted. The others check another real label, letter case, a
// longer name with the same prefix, and a trailing space.
const std::vector<std::string> WINDOWS = {"main", "splash", "update-progress", "Main", "main2", "main "};

// True only when the plugin has a granted group and the command is listed in it. An unknown plugin
// gives false.
bool in_group(const std::string& plugin, const std::string& command) {
  auto group = GRANTED_GROUPS.find(plugin);
  return group != GRANTED_GROUPS.end() &&
         std::find(group->second.begin(), group->second.end(), command) != group->second.end();
}

bool expected(const std::string& plugin, const std::string& command, const std::string& window, Kind kind) {
  if (window != "main") return false;
  if (kind == Kind::Embedded) return in_group(plugin, command);
  if (kind == Kind::RemoteService) return plugin == "notification" && in_group(plugin, command);
  return false;
}

// Walks the whole command catalogue, not only the granted groups, so every command the table must
// refuse is checked too.
TEST(CapabilityMatrix, EveryCommandFromEveryWindowAndOriginIsDecidedByTheRules) {
  auto table = config::make_capability_table(DEMO, COM);
  std::size_t checked = 0, allowed = 0;
  for (const auto& plugin : command_catalogue()) {
    for (std::string_view command : plugin.commands) {
      std::string p(plugin.plugin), c(command);
      for (const auto& window : WINDOWS) {
        for (const auto& origin : ORIGINS) {
          bool want = expected(p, c, window, origin.kind);
          // The command is passed in its qualified "plugin.command" form, together with the
          // embedded origin the table is judged against.
          EXPECT_EQ(is_command_allowed(table, p + "." + c, window, origin.origin, EMBEDDED), want)
              << p << "." << c << " from window \"" << window << "\" at " << origin.origin;
          ++checked;
          // Only main-window checks can add here: 108 grants from the embedded origin, plus the 16
          // notification commands from each of the three RemoteService origins (app., demo.,
          // a.b.c.), which is 156 in all.
          allowed += want;
        }
      }
    }
  }
  // 108 commands for the embedded pages, 16 for each of three service origins.
  EXPECT_EQ(allowed, 108u + 16u * 3u);
  // Each command is checked 6 windows × 12 origins = 72 times, so this holds once the catalogue
  // walk covers more than 11 commands. It fails if the catalogue is empty or nearly so.
  EXPECT_GT(checked, 140u * WINDOWS.size());
}

// 140 rows = 108 embedded rows plus two remote rows (the demo host and the wildcard subdomain) for
// each of the 16 notification commands.
TEST(CapabilityMatrix, HasOneHundredFortyRowsInTheGroupsSizes) {
  auto table = config::make_capability_table(DEMO, COM);
  ASSERT_EQ(table.size(), 140u);
  std::map<std::string, std::size_t> embedded_per_group;
  std::map<std::string, int> rows_per_command;
  for (const auto& row : table) {
    EXPECT_EQ(row.windows, std::vector<std::string>{"main"}) << row.command;
    // Splits at the first dot. A row without one stops the test, since the split below would be
    // meaningless.
    auto dot = row.command.find('.');
    ASSERT_NE(dot, std::string::npos) << row.command;
    std::string plugin = row.command.substr(0, dot), command = row.command.substr(dot + 1);
    EXPECT_TRUE(is_known_command(plugin, command)) << row.command;
    ++rows_per_command[row.command];
    // Only embedded rows are counted per plugin. The remote notification rows are checked through
    // `rows_per_command` instead.
    if (row.origin.kind == config::OriginRule::Kind::EmbeddedPages) ++embedded_per_group[plugin];
  }
  EXPECT_EQ(embedded_per_group, GROUP_SIZES);
  for (const auto& [command, rows] : rows_per_command) {
    // Notification commands need three rows each (embedded, demo host, subdomains); every other
    // command needs exactly one.
    EXPECT_EQ(rows, command.starts_with("notification.") ? 3 : 1) << command;
  }
}

// The program's own table must equal one built from the build settings' demo host and the first
// service domain, compared row by row on command, host and port.
TEST(CapabilityMatrix, ProgramTableTakesItsHostsFromTheBuildSettings) {
  const auto& domains = config::client_config().service_domains;
  ASSERT_FALSE(domains.empty());
  auto expected_table = config::make_capability_table(config::build::DEMO_HOST, domains.front());
  const auto& table = config::capability_table();
  ASSERT_EQ(table.size(), expected_table.size());
  std::set<std::string> hosts;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].command, expected_table[i].command);
    EXPECT_EQ(table[i].origin.host, expected_table[i].origin.host);
    EXPECT_EQ(table[i].origin.port, expected_table[i].origin.port);
    // Collects the host patterns of remote rows only; embedded rows carry no host to compare.
    if (table[i].origin.kind == config::OriginRule::Kind::Remote) hosts.insert(table[i].origin.host);
  }
  std::string demo = config::build::DEMO_HOST;
  // Any ":port" is cut off the hosts, so a port is kept in `origin.port` rather than in the host
  // text. For example, "demo.x:8443" gives "demo.x". Text without a colon is kept whole, because
  // `find` returns npos and `substr(0, npos)` takes everything.
  EXPECT_EQ(hosts, (std::set<std::string>{demo.substr(0, demo.find(':')),
                                          "*." + domains.front().substr(0, domains.front().find(':'))}));
}

TEST(CapabilityMatrix, HostsWithAPortMatchThatPortOnly) {
  // With a port in both hosts, the demo host and any subdomain match only with that same port. The
  // same origin with no port, or with 9443, is refused.
  auto table = config::make_capability_table("demo.ordavo-test.localhost:8443", "ordavo-test.localhost:8443");
  EXPECT_TRUE(
      is_command_allowed(table, "notification.notify", "main", "https://demo.ordavo-test.localhost:8443", EMBEDDED));
  EXPECT_TRUE(
      is_command_allowed(table, "notification.notify", "main", "https://app.ordavo-test.localhost:8443", EMBEDDED));
  EXPECT_FALSE(is_command_allowed(table, "notification.notify", "main", "https://app.ordavo-test.localhost", EMBEDDED));
  EXPECT_FALSE(
      is_command_allowed(table, "notification.notify", "main", "https://app.ordavo-test.localhost:9443", EMBEDDED));
}

}  // namespace
}  // namespace ordavo::shell::bridge
