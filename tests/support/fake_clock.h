#pragma once
// A virtual clock for tests: sleeping threads wake only when the test advances time.

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "shell/clock.h"

namespace ordavo::testing {

class FakeClock final : public shell::Clock {
 public:
  // Wakes whoever still sleeps, so no thread is left waiting on a destroyed clock.
  ~FakeClock() override;

  TimePoint now() override;
  void sleep_for(Duration duration) override;

  // Moves time forward and wakes every sleeper whose deadline has come. Tests then wait for the
  // woken threads to settle with wait_for_sleepers().
  void advance(Duration duration);
  // Blocks until exactly `count` threads are asleep on this clock (real-time bound of 10 s).
  bool wait_for_sleepers(std::size_t count);
  std::size_t sleepers();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  std::size_t sleepers_ = 0;
  bool closing_ = false;
};

}  // namespace ordavo::testing
