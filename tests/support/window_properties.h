#pragma once
// Property sets for windows that tests create on the fake shell.

#include <string>

#include "shell/window_properties.h"

namespace ordavo::testing {

inline shell::WindowProperties window_named(const std::string& label, bool visible = true) {
  shell::WindowProperties properties;
  properties.label = label;
  properties.visible = visible;
  return properties;
}

}  // namespace ordavo::testing
