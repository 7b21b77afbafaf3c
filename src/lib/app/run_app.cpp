#include "lib/app/run_app.h"

#include <cstdio>

#include "config/capability_table.h"
#include "config/client_config.h"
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

shell::AppDefinition make_app_definition() {
  shell::AppDefinition definition;
  definition.config = &config::client_config();
  definition.capabilities = &config::capability_table();
  definition.serve_embedded = [](const std::string& url) { return windows::serve_embedded_asset(url); };
  std::vector<std::string> excluded(std::begin(EXCLUDED_WINDOW_LABELS), std::end(EXCLUDED_WINDOW_LABELS));
  const auto& config = *definition.config;
  // A later launch's links reach the deep-link facility through the single-instance callback.
  auto deep_links = std::make_unique<shell::DeepLinkFacility>(shell::deep_link_schemes(config),
                                                               shell::process_arguments());
  auto& f = definition.facilities;
  f.push_back(std::make_unique<shell::SingleInstanceFacility>(config.identifier, second_instance_handler(*deep_links)));
  f.push_back(std::make_unique<shell::WindowStateFacility>(shell::STATE_ALL, excluded));
  f.push_back(std::make_unique<update::UpdaterFacility>());
  f.push_back(std::move(deep_links));
  f.push_back(std::make_unique<shell::UrlOpenerFacility>());
  f.push_back(std::make_unique<shell::DialogFacility>());
  f.push_back(std::make_unique<shell::NotificationFacility>());
  definition.on_window_event = handle_window_event;
  definition.setup = [steps = default_setup_steps()](shell::App& app) { return setup_app(app, steps); };
  return definition;
}

int run_app(shell::Backend& backend) { return run_app(backend, make_app_definition()); }

int run_app(shell::Backend& backend, shell::AppDefinition definition) {
  auto built = backend.build(std::move(definition));
  if (!built) {
    std::fprintf(stderr, "error while building the application: %s\n", built.error().display().c_str());
    return 1;
  }
  if (*built == shell::Backend::BuildOutcome::HandedOver) return 0;
  return backend.run(handle_run_event);
}

void handle_window_event(shell::App&, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested || window.label() != config::MAIN_WINDOW_LABEL) return;
  window.hide();
  event.prevent_close();
}

void handle_run_event(shell::App& app, shell::RunEvent event) {
  // Exit requests are never cancelled.
  if (event == shell::RunEvent::Reopen) windows::reopen_main_window(app);
}

}  // namespace ordavo::app
