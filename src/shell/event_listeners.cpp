/*
 * Keeps application-event handlers by event name. emit defers the fan-out to the main thread,
 * where dispatch copies the matching handlers under the lock and calls them outside it.
 */
#include "shell/event_listeners.h"

#include <vector>

namespace ordavo::shell {

void EventListeners::listen(const std::string& event, App::EventHandler handler) {
  std::lock_guard lock(mutex_);
  listeners_.emplace(event, std::move(handler));
}

void EventListeners::emit(App& app, const std::string& event, const std::string& payload) {
  // Event and payload are captured by value, because the task may run after the caller's strings
  // are gone.
  app.run_on_main_thread([this, event, payload] { dispatch(event, payload); });
}

void EventListeners::dispatch(const std::string& event, const std::string& payload) {
  std::vector<App::EventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  }
  for (auto& handler : handlers) handler(payload);
}

}  // namespace ordavo::shell
