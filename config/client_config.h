#pragma once
// The configuration record compiled into the program. Immutable; shared by every thread.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/facility_settings.h"
#include "core/semver.h"

namespace ordavo::config {

struct PackageInfo {
  std::string product_name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct PointSize {
  int width;
  int height;
};
struct Point {
  int x;
  int y;
};

struct ClientConfig {
  // Identity
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::string package_name;
  std::string package_description;
  std::string package_authors;

  // Web content
  std::vector<std::string> declared_windows;  // none: every window is created in code
  std::string embedded_pages_dir;
  std::optional<std::string> dev_server_url;
  bool global_script_bridge = true;
  std::vector<std::string> bridge_scripts;
  bool transparent_windows = true;
  // PNG bytes, 32 x 32 RGBA, taken at build time from bundle_icons' first file ("icons/32x32.png").
  std::span<const unsigned char> default_window_icon;

  // Security
  std::optional<std::string> content_security_policy;
  bool freeze_object_prototype = false;
  bool local_file_access = false;
  bool isolation_frame = false;
  std::map<std::string, std::string> extra_response_headers;

  // Packaging
  std::vector<std::string> bundle_icons;
  std::string macos_minimum_system_version;
  PointSize dmg_window_size{};
  Point dmg_app_position{};
  Point dmg_applications_position{};

  // Settings of the facilities that take any.
  FacilitySettings facility_settings;

  // Service and update hosts (build settings).
  std::string app_host;                      // the service's application host, may carry a port
  std::vector<std::string> service_domains;  // .com first, then .cn
  std::string demo_host;
  std::string update_host;
  std::string embedded_scheme;  // scheme of the embedded-pages origin, host "localhost"

  // The package information handed to the shell; the version parsed.
  Result<PackageInfo> package_info() const;
};

// The program's record, built once on first use.
const ClientConfig& client_config();

}  // namespace ordavo::config
