#pragma once
// The update checks of a run, each on a worker thread of its own that this object owns, so that
// the program can end by returning from main instead of leaving threads behind.
//
// Stopping asks every running check to stop (the request or download under way ends) and waits
// for all of them. A check waiting for a dialog or for the main thread is released by the shell
// once its loop has ended (shell/app.h), so stop after the loop, never from a worker.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ordavo::app {

class UpdateChecks {
 public:
  using Check = std::function<void(std::stop_token stop)>;

  UpdateChecks() = default;
  ~UpdateChecks() { stop_and_join(); }
  UpdateChecks(const UpdateChecks&) = delete;
  UpdateChecks& operator=(const UpdateChecks&) = delete;

  // Any thread. Runs the check on a new worker; does nothing once stopped. Workers that have
  // finished are joined here, so a long run keeps no ended threads.
  void start(Check check);
  // Asks every worker to stop and joins them all; later starts do nothing. Not from a worker.
  void stop_and_join();

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  std::mutex mutex_;
  bool stopped_ = false;
  std::list<Worker> workers_;
};

}  // namespace ordavo::app
