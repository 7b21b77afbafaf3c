#pragma once
// The labels of the program's windows. Every window is created in code and found again by its
// label; a window that is not there is skipped.

namespace ordavo::config {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr const char* SPLASH_WINDOW_LABEL = "splash";
inline constexpr const char* PROGRESS_WINDOW_LABEL = "update-progress";

}  // namespace ordavo::config
