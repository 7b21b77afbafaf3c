#pragma once
// Time as the program sees it. The real clock sleeps; the tests' clock is virtual.
// Thread-safety: both operations may be called from any thread.

#include <chrono>

namespace ordavo::shell {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep_for(Duration duration) = 0;
};

Clock& system_clock();

}  // namespace ordavo::shell
