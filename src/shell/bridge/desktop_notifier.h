#pragma once
// The desktop's notification service, as the notification commands need it. The WebKitGTK
// backend implements it with libnotify; tests may use their own.
//
// Threading: main thread only; callbacks run on the main thread.

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

namespace ordavo::shell::bridge {

class DesktopNotifier {
 public:
  struct Note {
    std::string title;
    std::string body;
  };
  using Id = std::uint64_t;

  virtual ~DesktopNotifier() = default;

  // Whether the desktop can show notifications now (on Linux: a notification service answers on
  // the session bus). Answers once, later or at once.
  virtual void check_available(std::function<void(bool available)> done) = 0;

  // Shows a notification. on_click runs when the user activates it, on_closed once when it goes
  // away (dismissed, expired, closed by close()).
  virtual Result<Id> show(const Note& note, std::function<void()> on_click, std::function<void()> on_closed) = 0;

  // Takes a shown notification off the screen; an unknown id does nothing.
  virtual void close(Id id) = 0;
};

}  // namespace ordavo::shell::bridge
