// Process entry.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/app/run_app.h"
#include "lib/update/privileged_install.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  // The administrator step of an update (started through pkexec): no display, no window.
  if (argc >= 2 && std::string(argv[1]) == ordavo::update::INSTALL_MODE_ARGUMENT) {
    int status = ordavo::update::run_install_mode(std::vector<std::string>(argv + 2, argv + argc));
    std::fflush(nullptr);
    _exit(status);
  }
  auto backend = ordavo::shell::gtk::make_gtk_backend(argc, argv);
  int status = ordavo::app::run_app(*backend);
  // Detached update-check threads may still run (waiting on the network or a dialog): end the
  // process without running static destructors under their feet.
  std::fflush(nullptr);
  _exit(status);
}
