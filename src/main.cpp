// Process entry.

#include <unistd.h>

#include <cstdio>

#include "lib/app/run_app.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  auto backend = ordavo::shell::gtk::make_gtk_backend(argc, argv);
  int status = ordavo::app::run_app(*backend);
  // Detached update-check threads may still run (waiting on the network or a dialog): end the
  // process without running static destructors under their feet.
  std::fflush(nullptr);
  _exit(status);
}
