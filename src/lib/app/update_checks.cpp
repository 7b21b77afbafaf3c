/*
 * Runs each update check on a jthread kept in a list under one mutex, and clears away finished
 * workers whenever a new check starts. Stopping sets a flag under the lock, then cancels and joins
 * the workers outside it.
 */
#include "lib/app/update_checks.h"

namespace ordavo::app {

void UpdateChecks::start(Check check) {
  std::list<Worker> ended;  // joined after the lock
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  ended.splice(ended.end(), workers_, workers_.begin(), workers_.end());
  // Unfinished workers go back into the list. The finished ones stay in ended, and their threads
  // are joined when ended is destroyed after the lock is released.
  for (auto it = ended.begin(); it != ended.end();) {
    auto next = std::next(it);
    if (!it->done->load()) workers_.splice(workers_.end(), ended, it);
    it = next;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{done, std::jthread([check = std::move(check), done](std::stop_token stop) {
                              check(stop);
                              done->store(true);
                            })});
}

void UpdateChecks::stop_and_join() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    workers.swap(workers_);
  }
  // All stops are requested before any join, so the workers wind down together.
  for (auto& worker : workers) worker.thread.request_stop();
  for (auto& worker : workers) worker.thread.join();
}

}  // namespace ordavo::app
