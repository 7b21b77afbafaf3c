// Process entry.

#include <string>
#include <vector>

#include "lib/app/run_app.h"
#include "lib/update/privileged_install.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  // The administrator step of an update (started through pkexec): no display, no window.
  if (argc >= 2 && std::string(argv[1]) == ordavo::update::INSTALL_MODE_ARGUMENT) {
    return ordavo::update::run_install_mode(std::vector<std::string>(argv + 2, argv + argc));
  }
  auto backend = ordavo::shell::gtk::make_gtk_backend(argc, argv);
  // Returns once the update checks have ended too: no thread is left when the process ends.
  return ordavo::app::run_app(*backend);
}
