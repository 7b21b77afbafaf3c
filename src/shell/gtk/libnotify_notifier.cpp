/*
 * Shows desktop notifications through libnotify and routes their clicks and closes to
 * per-notification callbacks. show stores each notification under a fresh id in entries_. It
 * connects the notification's default action and "closed" signal to static handlers that carry a
 * heap Key of owner and id; the handlers look the id up again, so a signal for a forgotten entry
 * does nothing. A "closed" signal, whether close requested it or not, ends in forget, which drops
 * the entry, defers the unref and runs on_closed.
 */
#include "shell/gtk/libnotify_notifier.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include "shell/gtk/callback_guard.h"

namespace ordavo::shell::gtk {

struct LibnotifyNotifier::Entry {
  NotifyNotification* notification;
  std::function<void()> on_click;
  std::function<void()> on_closed;
};

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

// Disconnecting "closed" before the unref keeps a later emission from reaching forget on this
// destroyed object, and deletes that connection's Key; on_closed callbacks of notifications still
// open are not run.
LibnotifyNotifier::~LibnotifyNotifier() {
  for (auto& [id, entry] : entries_) {
    g_signal_handlers_disconnect_matched(entry->notification, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(&LibnotifyNotifier::on_closed), nullptr);
    g_object_unref(entry->notification);
  }
}

void LibnotifyNotifier::check_available(std::function<void(bool)> done) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    done(false);
    return;
  }
  // The callback travels on the heap as user data; the reply handler takes it into a unique_ptr,
  // so it is freed on every reply, a timeout after 5000 ms included.
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) g_variant_unref(reply);
        guarded([&] { (*done)(reply != nullptr); });
      },
      callback);
  g_object_unref(bus);
}

Result<LibnotifyNotifier::Id> LibnotifyNotifier::show(const Note& note, std::function<void()> on_click,
                                                      std::function<void()> on_closed) {
  // libnotify is initialised lazily on the first show; a failed init fails this show and is tried
  // again on the next.
  if (!notify_is_initted() && !notify_init(app_name_.c_str())) return Error("desktop notifications are not available");
  NotifyNotification* notification = notify_notification_new(note.title.c_str(), note.body.c_str(), nullptr);
  Id id = next_id_++;
  auto entry = std::make_unique<Entry>(Entry{notification, std::move(on_click), std::move(on_closed)});
  // The signals find the entry by id, so one that arrives after the entry is gone does nothing.
  auto key = [this, id] { return new Key{this, id}; };
  auto free_key = [](gpointer k) { delete static_cast<Key*>(k); };
  // "default" is the action a notification service runs when the notification itself is clicked.
  notify_notification_add_action(notification, "default", "打开", &LibnotifyNotifier::on_action, key(), free_key);
  g_signal_connect_data(
      notification, "closed", G_CALLBACK(&LibnotifyNotifier::on_closed), key(),
      [](gpointer k, GClosure*) { delete static_cast<Key*>(k); }, GConnectFlags(0));
  GError* error = nullptr;
  // On failure the entry and its callbacks are dropped and the id stays unused, so nothing for it
  // is ever found.
  if (!notify_notification_show(notification, &error)) {
    std::string text = error ? error->message : "the notification could not be shown";
    if (error) g_error_free(error);
    g_object_unref(notification);
    return Error(text);
  }
  entries_[id] = std::move(entry);
  return id;
}

void LibnotifyNotifier::close(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // The service reports the close with "closed", which forgets the entry; if it cannot be asked,
  // forget it now.
  if (!notify_notification_close(it->second->notification, nullptr)) forget(id);
}

void LibnotifyNotifier::forget(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // The entry leaves the map before on_closed runs, so a callback that closes the same id, or a
  // second "closed", finds nothing.
  std::unique_ptr<Entry> entry = std::move(it->second);
  entries_.erase(it);
  auto closed = std::move(entry->on_closed);
  // Released once the current signal emission (if any) is over.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer n) {
        g_object_unref(n);
        return G_SOURCE_REMOVE;
      },
      entry->notification, nullptr);
  if (closed) guarded([&] { closed(); });
}

void LibnotifyNotifier::on_action(NotifyNotification*, char*, void* data) {
  auto* key = static_cast<Key*>(data);
  auto it = key->owner->entries_.find(key->id);
  // Nothing happens for a forgotten id or for a note shown without a click handler.
  if (it == key->owner->entries_.end() || !it->second->on_click) return;
  auto click = it->second->on_click;  // the handler may close the notification
  guarded([&] { click(); });
}

void LibnotifyNotifier::on_closed(NotifyNotification*, void* data) {
  auto* key = static_cast<Key*>(data);
  key->owner->forget(key->id);
}

}  // namespace ordavo::shell::gtk
