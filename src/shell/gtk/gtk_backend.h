#pragma once
// The WebKitGTK backend. This header includes no GTK, so the process entry can use it.

#include <memory>

#include "shell/backend.h"

namespace ordavo::shell::gtk {

std::unique_ptr<Backend> make_gtk_backend(int argc, char** argv);

}  // namespace ordavo::shell::gtk
