#pragma once
// The texts of scripts/*.js, generated into the build by CMake.

#include <string_view>

namespace ordavo::shell::bridge::scripts {

extern const std::string_view CORE;
extern const std::string_view DEEP_LINK;
extern const std::string_view DIALOG;
extern const std::string_view NOTIFICATION;
extern const std::string_view OPENER;
extern const std::string_view UPDATER;
extern const std::string_view WINDOW_STATE;

}  // namespace ordavo::shell::bridge::scripts
