#include "lib/update/update_progress.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "config/window_labels.h"
#include "core/error_stream.h"

namespace ordavo::update {

shell::WindowProperties progress_window_properties(const std::string& version) {
  return shell::WindowProperties::card(config::PROGRESS_WINDOW_LABEL, PROGRESS_PAGE, "正在下载更新 " + version,
                                       {PROGRESS_WINDOW_WIDTH, PROGRESS_WINDOW_HEIGHT});
}

std::shared_ptr<shell::Window> open_progress_window(shell::App& app, const std::string& version) {
  // The task owns what it uses: if the main thread answers too late, it still runs safely.
  // A window left by an earlier attempt is closed in the same main-thread step, so that its label
  // is free when the new one is made (a close queued from here could still be pending).
  auto created = shell::run_on_main_thread_and_wait(app, [&app, properties = progress_window_properties(version)] {
    if (auto leftover = app.find_window(config::PROGRESS_WINDOW_LABEL)) leftover->close();
    return app.create_window(properties);
  });
  if (!created || !*created) return nullptr;
  std::shared_ptr<shell::Window> window = std::move(**created);
  if (auto monitor = window->current_monitor()) {
    window->set_position(centred_position(*monitor, {PROGRESS_WINDOW_WIDTH, PROGRESS_WINDOW_HEIGHT}));
  }
  return window;
}

namespace {

// Locale-independent: a toolkit may switch the process to a locale with a decimal comma.
std::string one_decimal(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  if (ec != std::errc()) return "0.0";
  return std::string(buffer, end);
}

}  // namespace

std::string set_progress_script(double percent, std::uint64_t downloaded, std::uint64_t total) {
  return "window.setProgress(" + one_decimal(percent) + ", " + std::to_string(downloaded) + ", " +
         std::to_string(total) + ");";
}

std::string set_progress_indeterminate_script(std::uint64_t downloaded) {
  return "window.setProgressIndeterminate(" + std::to_string(downloaded) + ");";
}

ProgressReporter::ProgressReporter(shell::Clock& clock, std::shared_ptr<shell::Window> window)
    : clock_(clock), window_(std::move(window)) {
  // One second in the past, so that the first chunk is always shown.
  state_.last_report = clock_.now() - std::chrono::seconds(1);
}

void ProgressReporter::on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
  state_.downloaded += length;
  const auto now = clock_.now();
  if (now - state_.last_report >= PROGRESS_REPORT_INTERVAL) {
    state_.last_report = now;
    if (window_) {
      if (total && *total > 0) {
        const double percent = static_cast<double>(state_.downloaded) / static_cast<double>(*total) * 100.0;
        window_->eval_script(set_progress_script(percent, state_.downloaded, *total));
      } else {
        window_->eval_script(set_progress_indeterminate_script(state_.downloaded));
      }
    }
  }
  write_error_line("[updater] 下载进度 " + std::to_string(state_.downloaded) + "/" + std::to_string(total.value_or(0)));
}

void ProgressReporter::on_finished() {
  if (window_) window_->eval_script(SET_INSTALLING_SCRIPT);
  write_error_line("[updater] 下载完成，开始安装…");
}

}  // namespace ordavo::update
