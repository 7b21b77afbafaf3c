/*
 * Assembles the single configuration record from fixed values and build settings on the first call
 * to client_config(), and derives the shell's package information from it by parsing the version
 * string.
 */
#include "config/client_config.h"

#include "config/build_settings.h"

namespace ordavo::config {
namespace {

// Splits on ";" and drops empty pieces: "A;;B;" gives {"A", "B"} and "" gives an empty list. The
// loop runs while start <= size, so the last piece, with no ";" after it, is still taken.
std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

ClientConfig make_client_config() {
  ClientConfig c;
  c.product_name = "Ordavo智能升学";
  c.version = build::VERSION;
  c.identifier = "com.ordavo.desktop";
  c.package_name = "ordavo-desktop";
  c.package_description = "Ordavo 桌面客户端";
  c.package_authors = "";

  c.embedded_pages_dir = "../ui";
  c.global_script_bridge = true;
  c.bridge_scripts = {"core", "deep-link", "dialog", "notification", "opener", "updater", "window-state"};
  c.transparent_windows = true;
  c.default_window_icon = {build::DEFAULT_WINDOW_ICON_PNG, build::DEFAULT_WINDOW_ICON_PNG_SIZE};

  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.macos_minimum_system_version = "10.13";
  c.dmg_window_size = {660, 400};
  c.dmg_app_position = {180, 170};
  c.dmg_applications_position = {480, 170};

  c.app_host = build::APP_HOST;
  // The order of the build setting is kept; capability_table() takes the first entry as the .com
  // domain.
  c.service_domains = split_list(build::SERVICE_DOMAINS);
  c.demo_host = build::DEMO_HOST;
  c.update_host = build::UPDATE_HOST;
  c.embedded_scheme = build::EMBEDDED_SCHEME;

  c.facility_settings.deep_link.desktop_schemes = {"ordavo"};
  // Per UpdaterSettings, this flag is what allows the plain-HTTP endpoint set below.
  c.facility_settings.updater.dangerous_insecure_transport_protocol = true;
  c.facility_settings.updater.endpoints = {std::string("http://") + build::UPDATE_HOST + "/OrdavoAPP/latest.json"};
  c.facility_settings.updater.pubkey = build::UPDATE_PUBKEY;
  return c;
}

}  // namespace

// The version is parsed on every call; a string the SemVer parser rejects makes this return the
// parser's error instead of package information.
Result<PackageInfo> ClientConfig::package_info() const {
  auto parsed = SemVer::parse(version);
  if (!parsed) return parsed.error();
  return PackageInfo{product_name, *parsed, package_authors, package_description, package_name};
}

// Built on the first call; concurrent first calls wait for that one initialisation, and every
// caller shares the same record afterwards.
const ClientConfig& client_config() {
  static const ClientConfig config = make_client_config();
  return config;
}

}  // namespace ordavo::config
