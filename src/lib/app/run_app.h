#pragma once
// The spine of the program: the facilities in their order, the window-event and run-event
// handlers, and the event loop.

#include "config/client_config.h"
#include "config/window_labels.h"
#include "shell/backend.h"
#include "shell/shell_settings.h"

namespace ordavo::app {

// Labels of the windows the window-state facility never records.
inline constexpr const char* EXCLUDED_WINDOW_LABELS[] = {config::PROGRESS_WINDOW_LABEL, config::SPLASH_WINDOW_LABEL};

// What the shell is told about the program: identity, embedded-pages scheme, bridge scripts,
// window icon (and, in test builds only, the certificate trusted for the application host).
shell::ShellSettings shell_settings_of(const config::ClientConfig& config);

// The program as the backend builds it: the shell's settings, the facilities in registration
// order with their settings from `config` (which outlives the application), then the handlers.
shell::AppDefinition make_app_definition(const config::ClientConfig& config = config::client_config());

// Builds the application and runs the loop; returns the process's exit status.
int run_app(shell::Backend& backend);
// The same with a definition of the caller's (tests give the single instance a socket of their own).
int run_app(shell::Backend& backend, shell::AppDefinition definition);

// Main thread, every event of every window: closing "main" only hides it.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// Main thread, every run event: a reopen request brings the main window back.
void handle_run_event(shell::App& app, const config::ClientConfig& config, shell::RunEvent event);

}  // namespace ordavo::app
