#pragma once
// The program's error lines (core/error_stream.h) as a test sees them: while an ErrorLines lives,
// every line goes to it instead of the standard error stream. One at a time.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/error_stream.h"

namespace ordavo::testing {

class ErrorLines {
 public:
  ErrorLines();
  ~ErrorLines();
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;

  // Every line so far, in order, without line breaks.
  std::vector<std::string> lines();
  // Every line so far, each ended by a line break, as the stream would have shown them.
  std::string text();
  // Waits until a line equal to `line` has been written (real-time bound); true when it was.
  bool wait_for(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::mutex mutex_;
  std::condition_variable written_;
  std::vector<std::string> lines_;
  ErrorLineSink previous_;
};

}  // namespace ordavo::testing
