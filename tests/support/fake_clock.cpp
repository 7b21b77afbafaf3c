/*
 * Keeps virtual time under one mutex and one condition variable. Sleeping threads block until
 * advance() moves time past their deadline, while advance() runs timers one after another on the
 * caller's thread, and the wait_for_* calls let a test tell when threads have reached or settled
 * after a sleep.
 */
#include "support/fake_clock.h"

#include <algorithm>
#include <chrono>

namespace ordavo::testing {

FakeClock::~FakeClock() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  changed_.notify_all();
  // Waits for every sleeper to leave sleep_for() before the mutex and condition variable are
  // destroyed.
  changed_.wait(lock, [&] { return sleepers_ == 0; });
}

shell::Clock::TimePoint FakeClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::sleep_for(Duration duration) {
  std::unique_lock lock(mutex_);
  const TimePoint deadline = now_ + duration;
  ++sleepers_;
  // Keeps the iterator so exactly this sleeper's deadline is erased even when another thread has
  // the same one. A zero or negative duration returns at once, because now_ is already past the
  // deadline.
  auto entry = deadlines_.insert(deadline);
  changed_.notify_all();
  changed_.wait(lock, [&] { return now_ >= deadline || closing_; });
  --sleepers_;
  deadlines_.erase(entry);
  changed_.notify_all();
}

void FakeClock::advance(Duration duration) {
  TimePoint end;
  {
    std::lock_guard lock(mutex_);
    // The end is fixed before any timer runs, so timers that tasks add with deadlines at or before
    // it also run in this call, and later ones wait for a later advance.
    end = now_ + duration;
  }
  // Timers run one at a time with the clock showing their own deadline, outside the lock, so a
  // task may read the clock and add timers of its own.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      auto first = timers_.begin();
      if (first == timers_.end() || first->first.first > end) break;
      // At t = 0, advance(100ms) with timers at 30 and 80 ms shows the clock at 30, then at 80,
      // then 100. std::max keeps the clock from moving back for a timer whose deadline is already
      // past.
      now_ = std::max(now_, first->first.first);
      task = std::move(first->second);
      timers_.erase(first);
      changed_.notify_all();
    }
    task();
  }
  std::lock_guard lock(mutex_);
  now_ = end;
  changed_.notify_all();
}

void FakeClock::add_timer(Duration delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // The counter breaks ties, so timers with the same deadline run in the order they were added.
  timers_.emplace(std::make_pair(now_ + delay, timers_added_++), std::move(task));
}

std::size_t FakeClock::pending_timers() {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool FakeClock::wait_for_sleepers(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_ == count; });
}

bool FakeClock::wait_for_pending_sleepers(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
    // Holds only when every remaining sleeper's deadline is still in the future, that is, when no
    // thread woken by advance() is still on its way out.
    return deadlines_.size() == count && (deadlines_.empty() || *deadlines_.begin() > now_);
  });
}

std::size_t FakeClock::sleepers() {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace ordavo::testing
