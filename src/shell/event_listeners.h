#pragma once
// The application events of one App: who listens for which event, and the fan-out of an emitted
// event to them. Every backend keeps one, so App::emit and App::listen behave alike everywhere.
// Any thread.

#include <map>
#include <mutex>
#include <string>

#include "shell/app.h"

namespace ordavo::shell {

class EventListeners {
 public:
  void listen(const std::string& event, App::EventHandler handler);

  // Queues the fan-out for app's main thread (App::run_on_main_thread): there every handler
  // listening for the event at that moment gets the payload, in the order they were added. The
  // handlers run outside the lock, so one may listen or emit in turn. `app` must own this object.
  void emit(App& app, const std::string& event, const std::string& payload);

 private:
  void dispatch(const std::string& event, const std::string& payload);

  std::mutex mutex_;
  std::multimap<std::string, App::EventHandler> listeners_;
};

}  // namespace ordavo::shell
