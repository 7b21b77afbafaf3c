#pragma once
// Every command the shell's facilities offer through the script bridge, by facility ("plugin").
// A command in this list is known: a call of it is judged by the capability table, and a call the
// table refuses fails "not allowed by ACL" whether or not this platform implements it. A name not
// in this list fails "not found".

#include <span>
#include <string_view>

namespace ordavo::shell::bridge {

struct PluginCommands {
  std::string_view plugin;
  std::span<const std::string_view> commands;
};

// The fifteen facilities in a fixed order: the nine core groups (app, event, image, menu, path,
// resources, tray, webview, window), then deep-link, dialog, notification, opener, updater,
// window-state.
std::span<const PluginCommands> command_catalogue();

bool is_known_plugin(std::string_view plugin);
bool is_known_command(std::string_view plugin, std::string_view command);

}  // namespace ordavo::shell::bridge
