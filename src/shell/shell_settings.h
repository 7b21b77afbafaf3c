#pragma once
// What the shell is told about the program it runs: the few values the platform itself reads. The
// program fills it from its own configuration when it builds the application; the shell never
// sees that configuration. Immutable once the application is built; any thread may read it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordavo::shell {

struct ShellSettings {
  // Reverse-domain identity: the data directory, the single-instance socket, the tray's names.
  std::string identifier;
  // The display name (application menu, About panel, notifications) and its version and one-line
  // description (About panel, the bridge's application queries).
  std::string product_name;
  std::string version;
  std::string package_description;

  // Scheme of the embedded-pages origin (host "localhost").
  std::string embedded_scheme;
  // Whether every page of every window gets the script bridge, and its scripts in injection order.
  bool script_bridge_in_every_page = false;
  std::vector<std::string> bridge_scripts;
  // PNG bytes of the icon every window shows unless it has its own; empty: the desktop's default.
  std::span<const unsigned char> default_window_icon;

  // Test builds only: a PEM certificate the web engine trusts for `trusted_host` and for the names
  // the certificate itself lists. Empty in the product, which trusts only what the system trusts.
  std::string_view test_certificate_pem;
  std::string trusted_host;  // may carry ":port"
};

}  // namespace ordavo::shell
