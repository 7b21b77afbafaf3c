#pragma once
// A virtual clock for tests: sleeping threads wake only when the test advances time.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "shell/clock.h"

namespace ordavo::testing {

class FakeClock final : public shell::Clock {
 public:
  // Wakes whoever still sleeps, so no thread is left waiting on a destroyed clock.
  ~FakeClock() override;

  TimePoint now() override;
  void sleep_for(Duration duration) override;

  // Moves time forward, runs every timer that has come due (in the order of their deadlines, on
  // the calling thread, including timers those tasks add) and wakes every sleeper whose deadline
  // has come. Tests then wait for the woken threads to settle with wait_for_sleepers().
  void advance(Duration duration);
  // A timer of the fake event loop: task runs inside the advance() that reaches now + delay.
  void add_timer(Duration delay, std::function<void()> task);
  std::size_t pending_timers();
  // Blocks until exactly `count` threads are asleep on this clock (real-time bound of 10 s).
  bool wait_for_sleepers(std::size_t count);
  std::size_t sleepers();
  // Blocks until exactly `count` threads are asleep and none of them is due, that is every thread
  // woken by advance() has gone back to sleep or left (real-time bound of 10 s).
  bool wait_for_pending_sleepers(std::size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  std::size_t sleepers_ = 0;
  std::multiset<TimePoint> deadlines_;  // of the threads asleep
  bool closing_ = false;
  // Keyed by deadline, then by the order they were added.
  std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> timers_;
  std::uint64_t timers_added_ = 0;
};

}  // namespace ordavo::testing
