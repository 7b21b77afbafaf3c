#include "shell/bridge/shell_commands.h"

#include <map>
#include <mutex>
#include <set>

#include "shell/bridge/notification_commands.h"
#include "shell/bridge/path_commands.h"

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

Result<std::string> text_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return Error(std::string(name) + " must be a non-empty string");
  }
  return it->get<std::string>();
}

// Page listeners of application events. The application's own event system carries the events;
// the relay listens there once per event name and hands each event to the pages listening.
class EventRelay {
 public:
  explicit EventRelay(App& app) : app_(app) {}

  std::int64_t listen(const std::string& event, const Caller& caller) {
    std::lock_guard lock(mutex_);
    std::int64_t id = next_id_++;
    listeners_[id] = {event, caller.window_label, caller.page};
    if (relayed_.insert(event).second) {
      app_.listen(event, [this, event](const std::string& payload) { deliver(event, payload, nullptr); });
    }
    return id;
  }

  void unlisten(std::int64_t id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
  }

  // To the pages of one window only; the application's own listeners are not told.
  void emit_to(const std::string& window, const std::string& event, const std::string& payload) {
    deliver(event, payload, &window);
  }

 private:
  struct Listener {
    std::string event;
    std::string window;
    std::shared_ptr<PageChannel> page;
  };

  void deliver(const std::string& event, const std::string& payload, const std::string* window) {
    std::vector<std::pair<std::int64_t, std::shared_ptr<PageChannel>>> targets;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, l] : listeners_) {
        if (l.event == event && l.page && (!window || l.window == *window)) targets.emplace_back(id, l.page);
      }
    }
    json value = json::parse(payload, nullptr, false);
    if (value.is_discarded()) value = payload;
    for (const auto& [id, page] : targets) page->deliver("event", {{"event", event}, {"id", id}, {"payload", value}});
  }

  App& app_;
  std::mutex mutex_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, Listener> listeners_;
  std::set<std::string> relayed_;
};

void add_event_commands(BridgeDispatcher& dispatcher, App& app) {
  auto relay = std::make_shared<EventRelay>(app);
  dispatcher.add("event.listen", [relay](const BridgeCall& call, const Caller& caller, Reply reply) {
    auto event = text_arg(call.args, "event");
    if (!event) return reply(event.error());
    reply(json(relay->listen(*event, caller)));
  });
  dispatcher.add("event.unlisten", [relay](const BridgeCall& call, const Caller&, Reply reply) {
    auto id = call.args.find("id");
    if (id == call.args.end() || !id->is_number_integer()) return reply(Error("id must be an integer"));
    relay->unlisten(id->get<std::int64_t>());
    reply(json());
  });
  dispatcher.add("event.emit", [&app](const BridgeCall& call, const Caller&, Reply reply) {
    auto event = text_arg(call.args, "event");
    if (!event) return reply(event.error());
    app.emit(*event, call.args.value("payload", json()).dump());
    reply(json());
  });
  dispatcher.add("event.emit_to", [relay](const BridgeCall& call, const Caller&, Reply reply) {
    auto event = text_arg(call.args, "event");
    auto target = text_arg(call.args, "target");
    if (!event) return reply(event.error());
    if (!target) return reply(target.error());
    relay->emit_to(*target, *event, call.args.value("payload", json()).dump());
    reply(json());
  });
}

void add_app_commands(BridgeDispatcher& dispatcher, App& app) {
  auto value = [&dispatcher](const std::string& command, std::function<json()> fn) {
    dispatcher.add("app." + command, [fn](const BridgeCall&, const Caller&, Reply reply) { reply(fn()); });
  };
  const auto& settings = app.settings();
  value("identifier", [&settings] { return json(settings.identifier); });
  value("name", [&settings] { return json(settings.product_name); });
  value("version", [&settings] { return json(settings.version); });
  // The shell is built into the program, so it has the program's version.
  value("shell_version", [&settings] { return json(settings.version); });
  value("supports_multiple_windows", [] { return json(true); });
  // Installed as a directory of its own with an executable (see shell/platform.h).
  value("bundle_type", [] { return json("directory"); });
  // Application-level events (the macOS reopen and the like) do not occur on this desktop: a
  // listener is registered and never called.
  auto next = std::make_shared<std::int64_t>(1);
  dispatcher.add("app.register_listener",
                 [next](const BridgeCall&, const Caller&, Reply reply) { reply(json((*next)++)); });
  dispatcher.add("app.remove_listener", [](const BridgeCall&, const Caller&, Reply reply) { reply(json()); });
}

}  // namespace

void add_shell_commands(BridgeDispatcher& dispatcher, App& app, DesktopNotifier& notifier) {
  add_app_commands(dispatcher, app);
  add_event_commands(dispatcher, app);
  add_path_commands(dispatcher);
  // A click on a notification brings the main window to the front, like a second launch does.
  add_notification_commands(dispatcher, notifier, [&app] {
    if (auto main = app.find_window("main")) {
      main->show();
      main->unminimize();
      main->set_focus();
    }
  });
}

}  // namespace ordavo::shell::bridge
