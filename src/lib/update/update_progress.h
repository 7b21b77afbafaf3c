#pragma once
// The download's progress window and what it is told: the frameless window showing the embedded
// page "update-progress.html", and the throttled page calls made while the archive arrives.
// Everything here runs on the installation's thread; window work is carried to the main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/clock.h"
#include "shell/window.h"
#include "shell/window_properties.h"

namespace ordavo::update {

inline constexpr const char* PROGRESS_PAGE = "update-progress.html";
inline constexpr double PROGRESS_WINDOW_WIDTH = 460;
inline constexpr double PROGRESS_WINDOW_HEIGHT = 260;
// The page is told at most this often; the error stream hears of every chunk.
inline constexpr auto PROGRESS_REPORT_INTERVAL = std::chrono::milliseconds(120);
inline constexpr const char* SET_INSTALLING_SCRIPT = "window.setInstalling();";

shell::WindowProperties progress_window_properties(const std::string& version);

// Creates the progress window on the main thread and centres it on its monitor; a window left
// with the same label by an earlier attempt is closed first, in the same main-thread step. Nothing when it
// cannot be created or the main thread does not answer: the installation then goes on unseen.
std::shared_ptr<shell::Window> open_progress_window(shell::App& app, const std::string& version);

// "window.setProgress(37.5, 123, 456);": the percent with exactly one decimal, never clamped.
std::string set_progress_script(double percent, std::uint64_t downloaded, std::uint64_t total);
// "window.setProgressIndeterminate(123);"
std::string set_progress_indeterminate_script(std::uint64_t downloaded);

// The download's two callbacks and the state they share. Not thread-safe: the download calls
// both on one thread, one after another.
class ProgressReporter {
 public:
  // `window` may be empty: then only the error stream hears of the progress.
  ProgressReporter(shell::Clock& clock, std::shared_ptr<shell::Window> window);

  void on_chunk(std::size_t length, std::optional<std::uint64_t> total);
  void on_finished();

 private:
  struct ProgressState {
    std::uint64_t downloaded = 0;
    shell::Clock::TimePoint last_report;
  };

  shell::Clock& clock_;
  std::shared_ptr<shell::Window> window_;
  ProgressState state_;
};

}  // namespace ordavo::update
