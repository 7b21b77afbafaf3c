/*
 * Builds the shell application from the client configuration and runs it. make_app_definition()
 * copies configuration fields into the shell settings, installs the facilities, the embedded-asset
 * server and the setup steps; run_app() gives the definition to a backend, returning 1 when
 * building fails, 0 when the launch was handed over and otherwise the backend's run result. The
 * window handler hides the main window instead of closing it, and the run handler shows it again
 * on Reopen.
 */
#include "lib/app/run_app.h"

#include <cstdio>

#include "config/build_settings.h"
#include "config/capability_table.h"
#include "config/window_labels.h"
#include "lib/app/second_launch.h"
#include "lib/app/setup_app.h"
#include "lib/update/updater_facility.h"
#include "lib/windows/embedded_assets.h"
#include "lib/windows/startup_windows.h"
#include "shell/basic_facilities.h"
#include "shell/deep_link_facility.h"
#include "shell/handover_message.h"
#include "shell/single_instance_facility.h"
#include "shell/window_state_facility.h"

namespace ordavo::app {

shell::ShellSettings shell_settings_of(const config::ClientConfig& config) {
  shell::ShellSettings s;
  s.identifier = config.identifier;
  s.product_name = config.product_name;
  s.version = config.version;
  s.package_description = config.package_description;
  s.embedded_scheme = config.embedded_scheme;
  s.script_bridge_in_every_page = config.global_script_bridge;
  s.bridge_scripts = config.bridge_scripts;
  s.default_window_icon = config.default_window_icon;
  s.test_certificate_pem = config::build::TEST_TLS_CERT_PEM;
  s.trusted_host = config.app_host;
  return s;
}

shell::AppDefinition make_app_definition(const config::ClientConfig& config) {
  shell::AppDefinition definition;
  definition.settings = shell_settings_of(config);
  definition.capabilities = &config::capability_table();
  definition.serve_embedded = [](const std::string& url) { return windows::serve_embedded_asset(url); };
  std::vector<std::string> excluded(std::begin(EXCLUDED_WINDOW_LABELS), std::end(EXCLUDED_WINDOW_LABELS));
  // A later launch's links reach the deep-link facility through the single-instance callback.
  auto deep_links = std::make_unique<shell::DeepLinkFacility>(config.facility_settings.deep_link.desktop_schemes,
                                                              shell::process_arguments());
  auto& f = definition.facilities;
  // The handler gets the deep-link facility before ownership moves into the list; moving the
  // unique_ptr leaves the object at the same address.
  f.push_back(std::make_unique<shell::SingleInstanceFacility>(config.identifier, second_instance_handler(*deep_links)));
  f.push_back(std::make_unique<shell::WindowStateFacility>(shell::STATE_ALL, excluded));
  f.push_back(std::make_unique<update::UpdaterFacility>());
  f.push_back(std::move(deep_links));
  f.push_back(std::make_unique<shell::UrlOpenerFacility>());
  f.push_back(std::make_unique<shell::DialogFacility>());
  f.push_back(std::make_unique<shell::NotificationFacility>());
  definition.on_window_event = handle_window_event;
  // config is captured by reference and used when setup runs, so it must outlive the definition;
  // the steps are computed now and copied in.
  definition.setup = [&config, steps = default_setup_steps(config)](shell::App& app) {
    return setup_app(app, config, steps);
  };
  return definition;
}

int run_app(shell::Backend& backend) { return run_app(backend, make_app_definition()); }

int run_app(shell::Backend& backend, shell::AppDefinition definition) {
  auto built = backend.build(std::move(definition));
  if (!built) {
    std::fprintf(stderr, "error while building the application: %s\n", built.error().display().c_str());
    return 1;
  }
  // Another running instance took this launch, so this process exits without running.
  if (*built == shell::Backend::BuildOutcome::HandedOver) return 0;
  // The program's own record: a definition of the caller's differs in its facilities only.
  const auto& config = config::client_config();
  return backend.run([&config](shell::App& app, shell::RunEvent event) { handle_run_event(app, config, event); });
}

void handle_window_event(shell::App&, shell::Window& window, shell::WindowEvent& event) {
  // Only the main window's close request is intercepted; other windows and events go on as usual.
  if (event.kind != shell::WindowEvent::Kind::CloseRequested || window.label() != config::MAIN_WINDOW_LABEL) return;
  window.hide();
  event.prevent_close();
}

void handle_run_event(shell::App& app, const config::ClientConfig& config, shell::RunEvent event) {
  // Exit requests are never cancelled.
  if (event == shell::RunEvent::Reopen) windows::reopen_main_window(app, config);
}

}  // namespace ordavo::app
