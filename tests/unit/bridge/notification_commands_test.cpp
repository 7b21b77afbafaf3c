// The notification commands over a recording notifier: what is shown, what a click does, whose
// notifications a page may close, and what permission answers.

#include "shell/bridge/notification_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "config/capability_table.h"

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

// The origin the dispatcher treats as its embedded pages. The calls in this test come from SERVICE
// instead.
constexpr const char* EMBEDDED = "ordavo-app://localhost";
// A service page origin, which the table grants the notification group.
constexpr const char* SERVICE = "https://app.ordavo.com";

// Keeps shown notes by id, handing out ids from 100 upward. `available` switches the whole service
// on or off.
class RecordingNotifier final : public DesktopNotifier {
 public:
  struct Shown {
    Note note;
    std::function<void()> click, closed;
  };
  // When false, `check_available` reports false and `show` fails.
  bool available = true;
  std::map<Id, Shown> shown;
  Id next = 100;

  // Answers at once, before returning.
  void check_available(std::function<void(bool)> done) override { done(available); }
  // The current id is returned and the counter moves on, so the first note gets 100 and the next
  // gets 101.
  Result<Id> show(const Note& note, std::function<void()> on_click, std::function<void()> on_closed) override {
    if (!available) return Error("no notification service");
    shown[next] = {note, std::move(on_click), std::move(on_closed)};
    return next++;
  }
  // The closed callback is copied out before `erase`, because erasing destroys the stored Shown
  // along with its callback. Unknown ids are ignored.
  void close(Id id) override {
    auto it = shown.find(id);
    if (it == shown.end()) return;
    auto closed = it->second.closed;
    shown.erase(it);
    closed();
  }
};

// Records each delivered event as {"event": name, "payload": payload}.
class RecordingPage final : public PageChannel {
 public:
  std::vector<json> events;
  void deliver(const std::string& event, const json& payload) override {
    events.push_back({{"event", event}, {"payload", payload}});
  }
};

// Notification commands on a dispatcher, with a recording notifier and a counter for the callback
// the commands are given.
class NotificationCommands : public ::testing::Test {
 protected:
  NotificationCommands()
      : table(config::make_capability_table("demo.ordavo.com", "ordavo.com")), dispatcher(table, EMBEDDED) {
    // The third argument is counted in `forward`; the click test expects exactly one call per
    // click.
    add_notification_commands(dispatcher, notifier, [this] { ++forward; });
  }

  // Every call comes from the main window at SERVICE. The page id defaults to "A", and the channel
  // defaults to `page_a` unless one is given.
  Result<json> call(const std::string& command, json args, const std::string& page = "A",
                    std::shared_ptr<RecordingPage> channel = nullptr) {
    std::optional<Result<json>> answer;
    dispatcher.dispatch(BridgeCall{"notification", command, std::move(args), page},
                        Caller{"main", SERVICE, channel ? channel : page_a},
                        [&](Result<json> r) { answer.emplace(std::move(r)); });
    // Each call must answer before `dispatch` returns.
    EXPECT_TRUE(answer.has_value()) << command << " did not answer";
    return answer ? *answer : Result<json>(Error("no answer"));
  }

  config::CapabilityTable table;
  BridgeDispatcher dispatcher;
  RecordingNotifier notifier;
  std::shared_ptr<RecordingPage> page_a = std::make_shared<RecordingPage>();
  int forward = 0;
};

TEST_F(NotificationCommands, ShowsAndAClickBringsTheMainWindowAndTellsThePage) {
  ASSERT_TRUE(call("notify", {{"id", 1}, {"title", "录取通知"}, {"body", "请查看"}}).ok());
  ASSERT_EQ(notifier.shown.size(), 1u);
  // The page's id 1 is not the notifier's id (which starts at 100), so the test takes the only
  // entry instead of looking one up.
  auto& shown = notifier.shown.begin()->second;
  EXPECT_EQ(shown.note.title, "录取通知");
  EXPECT_EQ(shown.note.body, "请查看");
  EXPECT_EQ(call("get_active", json::object()).value(),
            json::array({{{"id", 1}, {"title", "录取通知"}, {"body", "请查看"}}}));

  // Firing the stored click callback must run the callback once and deliver a "notification" event
  // to the page that showed the note.
  shown.click();
  EXPECT_EQ(forward, 1);
  ASSERT_EQ(page_a->events.size(), 1u);
  EXPECT_EQ(page_a->events[0], json({{"event", "notification"}, {"payload", {{"id", 1}, {"action", "click"}}}}));
}

TEST_F(NotificationCommands, APageClosesOnlyItsOwnNotifications) {
  auto page_b = std::make_shared<RecordingPage>();
  ASSERT_TRUE(call("notify", {{"id", 1}, {"title", "a"}}).ok());
  // Both pages use id 1, so ids are kept per page.
  ASSERT_TRUE(call("notify", {{"id", 1}, {"title", "b"}}, "B", page_b).ok());
  // B's cancel closes only B's note; A's note with the same id stays.
  ASSERT_TRUE(call("cancel", {{"ids", {1}}}, "B", page_b).ok());
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown.begin()->second.note.title, "a");
  EXPECT_EQ(call("get_active", json::object(), "B", page_b).value(), json::array());
  // A hears nothing of B's close.
  EXPECT_TRUE(page_a->events.empty());
}

TEST_F(NotificationCommands, ReusingANumberReplacesTheOldNotification) {
  ASSERT_TRUE(call("notify", {{"id", 7}, {"title", "old"}}).ok());
  // The same id from the same page replaces the earlier note rather than adding a second one.
  ASSERT_TRUE(call("notify", {{"id", 7}, {"title", "new"}}).ok());
  ASSERT_EQ(notifier.shown.size(), 1u);
  // A note sent without a body is reported with an empty body.
  EXPECT_EQ(call("get_active", json::object()).value(), json::array({{{"id", 7}, {"title", "new"}, {"body", ""}}}));
}

// Every permission answer follows the notifier's availability, and a refused notify carries the
// notifier's own error text.
TEST_F(NotificationCommands, PermissionFollowsTheNotificationService) {
  EXPECT_EQ(call("is_permission_granted", json::object()).value(), json(true));
  EXPECT_EQ(call("request_permission", json::object()).value(), json("granted"));
  EXPECT_EQ(call("check_permissions", json::object()).value(), json({{"display", "granted"}}));
  notifier.available = false;
  EXPECT_EQ(call("is_permission_granted", json::object()).value(), json(false));
  EXPECT_EQ(call("request_permission", json::object()).value(), json("denied"));
  EXPECT_EQ(call("permission_state", json::object()).value(), json("denied"));
  auto refused = call("notify", {{"id", 1}, {"title", "x"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "no notification service");
}

TEST_F(NotificationCommands, RefusesMalformedArguments) {
  for (const json& args :
       {json::object(), json{{"id", "1"}, {"title", "x"}}, json{{"id", 1}}, json{{"id", 1.5}, {"title", "x"}}}) {
    EXPECT_FALSE(call("notify", args).ok()) << args.dump();
  }
  // ids must be an array.
  EXPECT_FALSE(call("cancel", {{"ids", 1}}).ok());
  EXPECT_FALSE(call("batch", {{"notifications", {1}}}).ok());
  // None of the malformed calls, the batch included, may show a note.
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(NotificationCommands, EveryNotificationCommandAnswersFromAServicePage) {
  for (const char* command : {"get_pending", "register_action_types", "register_listener", "create_channel",
                              "delete_channel", "list_channels", "remove_active"}) {
    // Each command is sent with no arguments except remove_active, which needs an ids array, here
    // empty.
    json args = std::string(command) == "remove_active" ? json{{"ids", json::array()}} : json::object();
    EXPECT_TRUE(call(command, args).ok()) << command;
  }
  // One batch with two valid entries shows two notes.
  ASSERT_TRUE(call("batch", {{"notifications", {{{"id", 1}, {"title", "x"}}, {{"id", 2}, {"title", "y"}}}}}).ok());
  EXPECT_EQ(notifier.shown.size(), 2u);
}

}  // namespace
}  // namespace ordavo::shell::bridge
