#include "support/fake_clock.h"

#include <chrono>

namespace ordavo::testing {

FakeClock::~FakeClock() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  changed_.notify_all();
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
  auto entry = deadlines_.insert(deadline);
  changed_.notify_all();
  changed_.wait(lock, [&] { return now_ >= deadline || closing_; });
  --sleepers_;
  deadlines_.erase(entry);
  changed_.notify_all();
}

void FakeClock::advance(Duration duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
  changed_.notify_all();
}

bool FakeClock::wait_for_sleepers(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_ == count; });
}

bool FakeClock::wait_for_pending_sleepers(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
    return deadlines_.size() == count && (deadlines_.empty() || *deadlines_.begin() > now_);
  });
}

bool FakeClock::has_pending_sleepers(std::size_t count) {
  std::lock_guard lock(mutex_);
  return deadlines_.size() == count && (deadlines_.empty() || *deadlines_.begin() > now_);
}

std::size_t FakeClock::sleepers() {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace ordavo::testing
