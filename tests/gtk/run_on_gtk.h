#pragma once
// Runs a test's application on the real GTK backend, with a deadline, so that a scenario that
// never finishes fails instead of hanging the suite.

#include <glib.h>

#include "core/result.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/gtk/gtk_backend.h"

namespace ordavo::gtk_test {

// Exit code of a run the deadline ended.
inline constexpr int DEADLINE_EXIT_CODE = 3;

// Main thread: ends the run with DEADLINE_EXIT_CODE after `seconds`.
inline void exit_after(shell::App& app, unsigned seconds) {
  g_timeout_add_seconds(
      seconds,
      [](gpointer a) -> gboolean {
        static_cast<shell::App*>(a)->exit(DEADLINE_EXIT_CODE);
        return G_SOURCE_REMOVE;
      },
      &app);
}

// Builds the definition on the GTK backend and runs it to its end: the run's exit code, or the
// error that kept it from being built.
inline Result<int> run_on_gtk(shell::AppDefinition definition, const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  auto backend = shell::gtk::make_gtk_backend(1, argv);
  if (auto built = backend->build(std::move(definition)); !built) return built.error();
  return backend->run([](shell::App&, shell::RunEvent) {});
}

}  // namespace ordavo::gtk_test
