#pragma once
// Brings the main window to the front. Any thread: it only sends window requests.

namespace ordavo::shell {
class App;
}

namespace ordavo::windows {

// Finds "main"; if it exists, shows it, unminimises it and gives it focus, in that order. Does
// nothing when there is no main window (only the reopen path creates it again).
void focus_main_window(shell::App& app);

}  // namespace ordavo::windows
