/*
 * Installs a sink that takes the program's error lines in place of the previous sink and restores
 * that sink on destruction. Lines are stored under one mutex, and every new line wakes wait_for().
 */
#include "support/error_lines.h"

#include <algorithm>

namespace ordavo::testing {

ErrorLines::ErrorLines() {
  previous_ = replace_error_line_sink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    written_.notify_all();
  });
}

ErrorLines::~ErrorLines() { replace_error_line_sink(std::move(previous_)); }

std::vector<std::string> ErrorLines::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ErrorLines::text() {
  std::string out;
  for (const auto& line : lines()) out += line + "\n";
  return out;
}

bool ErrorLines::wait_for(const std::string& line, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate searches every stored line, so a line written before the wait began also counts.
  return written_.wait_for(lock, timeout,
                           [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
}

}  // namespace ordavo::testing
