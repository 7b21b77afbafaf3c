#pragma once
// Desktop notifications through libnotify (the freedesktop notification service on the session
// bus). A click on a notification is its default action.
//
// Threading: main thread only; the callbacks run on the main thread.

#include <map>
#include <memory>
#include <string>

#include "shell/bridge/desktop_notifier.h"

typedef struct _NotifyNotification NotifyNotification;

namespace ordavo::shell::gtk {

class LibnotifyNotifier final : public bridge::DesktopNotifier {
 public:
  explicit LibnotifyNotifier(std::string app_name);
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  // Available while a notification service answers on the session bus (asked asynchronously,
  // which starts a service that the bus can activate).
  void check_available(std::function<void(bool)> done) override;
  Result<Id> show(const Note& note, std::function<void()> on_click, std::function<void()> on_closed) override;
  void close(Id id) override;

 private:
  struct Entry;
  struct Key {
    LibnotifyNotifier* owner;
    Id id;
  };
  static void on_action(NotifyNotification*, char* action, void* entry);
  static void on_closed(NotifyNotification*, void* entry);
  void forget(Id id);

  std::string app_name_;
  Id next_id_ = 1;
  std::map<Id, std::unique_ptr<Entry>> entries_;
};

}  // namespace ordavo::shell::gtk
