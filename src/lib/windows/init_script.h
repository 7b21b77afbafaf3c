#pragma once
// INIT_SCRIPT: the session script run at document start of every page of the main window (top
// frame only). Its source is init_script.js beside this header, compiled in at build time.

#include <string_view>

namespace ordavo::windows {

extern const std::string_view INIT_SCRIPT;

}  // namespace ordavo::windows
