/*
 * Registers the "notification." bridge commands on top of a DesktopNotifier, keeping one map of
 * shown notifications keyed by the calling page and the page's own number. Showing closes any
 * earlier notification under the same key, then records the notifier's id with the title and body
 * so get_active can list them. The click and close callbacks reach the map only through a weak
 * pointer, so they leave it alone once the state is gone. The permission commands wait for the
 * notifier's availability check before replying.
 */
#include "shell/bridge/notification_commands.h"

#include <map>
#include <utility>

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

// A page's notification: the document's page id and the number the page gave it.
using PageNote = std::pair<std::string, std::int64_t>;

// What get_active reports for one notification, plus the notifier's id needed to close it.
struct Shown {
  DesktopNotifier::Id native;
  std::string title;
  std::string body;
};

// Shared by all handlers through a shared_ptr; `notifier` is held by reference, so the notifier
// must outlive the registered handlers.
struct NotificationState {
  DesktopNotifier& notifier;
  std::function<void()> bring_forward;
  std::map<PageNote, Shown> shown;
};

// Rejects anything but an integer, including fractional numbers and strings of digits.
Result<std::int64_t> note_id(const json& value) {
  if (!value.is_number_integer()) return Error("a notification id must be an integer");
  return value.get<std::int64_t>();
}

Result<json> show_one(const std::shared_ptr<NotificationState>& state, const json& args, const Caller& caller,
                      const std::string& page) {
  // A missing id reads as null and fails here.
  auto id = note_id(args.value("id", json()));
  if (!id) return id.error();
  auto title = args.find("title");
  if (title == args.end() || !title->is_string()) return Error("a notification needs a title");
  auto body = args.find("body");
  // A body that is missing or not a string shows as empty.
  DesktopNotifier::Note note{title->get<std::string>(),
                             body != args.end() && body->is_string() ? body->get<std::string>() : ""};

  PageNote key{page, *id};
  // Reusing a number closes the previous native notification first; its map entry is replaced
  // below once the new one is shown.
  if (auto old = state->shown.find(key); old != state->shown.end()) state->notifier.close(old->second.native);
  std::weak_ptr<NotificationState> weak = state;
  // The callbacks deliver to this channel, held by shared pointer; when the caller has no channel,
  // nothing is delivered.
  std::shared_ptr<PageChannel> channel = caller.page;
  auto tell = [channel, id = *id](const char* action) {
    if (channel) channel->deliver("notification", json{{"id", id}, {"action", action}});
  };
  // A closed notification forgets its entry only if the entry is still its own (a page may reuse
  // the number for a newer one before the old one's close is reported).
  auto native = std::make_shared<DesktopNotifier::Id>(0);
  // The callbacks are built before the native id exists, so `native` starts at 0 and is set right
  // after show() succeeds; the close callback compares against it.
  auto shown = state->notifier.show(
      note,
      [weak, tell] {
        // A click brings the main window forward if a callback was given and the state still
        // exists, then tells the page either way.
        if (auto s = weak.lock(); s && s->bring_forward) s->bring_forward();
        tell("click");
      },
      [weak, key, tell, native] {
        if (auto s = weak.lock()) {
          auto it = s->shown.find(key);
          if (it != s->shown.end() && it->second.native == *native) s->shown.erase(it);
        }
        tell("close");
      });
  // On failure nothing new is recorded, although the earlier notification under this key was
  // already closed above.
  if (!shown) return shown.error();
  *native = *shown;
  // Overwrites any entry for the same key, so each page number maps to its newest notification.
  state->shown[key] = Shown{*shown, note.title, note.body};
  return json();
}

// Ids the page does not know, or has already closed, are skipped silently. A non-integer id stops
// the loop with an error after earlier ids were already closed.
Result<json> close_listed(NotificationState& state, const json& args, const std::string& page) {
  auto ids = args.find("ids");
  if (ids == args.end() || !ids->is_array()) return Error("ids must be an array of notification ids");
  for (const auto& value : *ids) {
    auto id = note_id(value);
    if (!id) return id.error();
    auto it = state.shown.find({page, *id});
    if (it == state.shown.end()) continue;
    DesktopNotifier::Id native = it->second.native;
    // The entry is erased before close(), so a close callback fired by it finds no entry of its
    // own to erase.
    state.shown.erase(it);
    state.notifier.close(native);
  }
  return json();
}

// std::map orders keys by page and then by number, so a page's notifications come out in ascending
// number.
json active_of(const NotificationState& state, const std::string& page) {
  json out = json::array();
  for (const auto& [key, shown] : state.shown) {
    if (key.first == page) out.push_back({{"id", key.second}, {"title", shown.title}, {"body", shown.body}});
  }
  return out;
}

// The service's availability is the only permission there is.
const char* permission_text(bool available) { return available ? "granted" : "denied"; }

}  // namespace

void add_notification_commands(BridgeDispatcher& dispatcher, DesktopNotifier& notifier,
                               std::function<void()> bring_main_window_forward) {
  // The state outlives this function because every handler captures the shared pointer.
  auto state =
      std::make_shared<NotificationState>(NotificationState{notifier, std::move(bring_main_window_forward), {}});
  // Answers at once from a value computed from the call.
  auto now = [&dispatcher](const std::string& command,
                           std::function<Result<json>(const BridgeCall&, const Caller&)> fn) {
    dispatcher.add("notification." + command,
                   [fn](const BridgeCall& call, const Caller& caller, Reply reply) { reply(fn(call, caller)); });
  };
  // Answers once the desktop has said whether it can show notifications.
  auto after_check = [&dispatcher, state](const std::string& command, std::function<json(bool)> fn) {
    dispatcher.add("notification." + command, [state, fn](const BridgeCall&, const Caller&, Reply reply) {
      // The reply is sent from the availability callback, whenever the notifier calls it.
      state->notifier.check_available([fn, reply](bool available) { reply(fn(available)); });
    });
  };

  for (const char* command : {"notify", "show"}) {
    now(command, [state](const BridgeCall& call, const Caller& caller) {
      return show_one(state, call.args, caller, call.page);
    });
  }
  now("batch", [state](const BridgeCall& call, const Caller& caller) -> Result<json> {
    auto list = call.args.find("notifications");
    if (list == call.args.end() || !list->is_array()) return Error("notifications must be an array");
    // Entries go through show_one in order; the first bad entry fails the call, but those shown
    // before it stay shown.
    for (const auto& one : *list) {
      if (!one.is_object()) return Error("each notification must be an object");
      if (auto shown = show_one(state, one, caller, call.page); !shown) return shown.error();
    }
    return json();
  });
  for (const char* command : {"cancel", "remove_active"}) {
    // Both names behave the same and affect only the calling page's notifications.
    now(command, [state](const BridgeCall& call, const Caller&) { return close_listed(*state, call.args, call.page); });
  }
  // Nothing is ever scheduled for later: every notification is shown when asked for.
  now("get_pending", [](const BridgeCall&, const Caller&) -> Result<json> { return json::array(); });
  now("get_active",
      [state](const BridgeCall& call, const Caller&) -> Result<json> { return active_of(*state, call.page); });

  after_check("is_permission_granted", [](bool available) { return json(available); });
  after_check("request_permission", [](bool available) { return json(permission_text(available)); });
  after_check("permission_state", [](bool available) { return json(permission_text(available)); });
  after_check("check_permissions", [](bool available) { return json{{"display", permission_text(available)}}; });

  // Concepts this desktop does not have (action types, listener registration, channels): the
  // commands succeed and change nothing (see the table in shell/platform.h).
  for (const char* command : {"register_action_types", "register_listener", "create_channel", "delete_channel"}) {
    now(command, [](const BridgeCall&, const Caller&) -> Result<json> { return json(); });
  }
  now("list_channels", [](const BridgeCall&, const Caller&) -> Result<json> { return json::array(); });
}

}  // namespace ordavo::shell::bridge
