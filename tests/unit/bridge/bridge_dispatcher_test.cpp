// Calls through the dispatcher: the three refusal texts, and that a refused command never runs.

#include "shell/bridge/bridge_dispatcher.h"

#include <gtest/gtest.h>

#include <optional>

#include "config/capability_table.h"

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

// The origin the dispatcher is told belongs to its embedded pages; a caller claiming exactly this
// origin is judged as an embedded page, any other origin as a remote one.
constexpr const char* EMBEDDED = "ordavo-app://localhost";

// What one dispatched call ended with: the value on success, otherwise the error's display text.
// Both stay empty until the reply callback runs.
struct Answer {
  std::optional<json> value;
  std::string error;
};

class Dispatcher : public ::testing::Test {
 protected:
  // The table is built before the dispatcher that takes it because `table` is declared before
  // `dispatcher`, and members are constructed in declaration order. Swapping those declarations
  // would hand the dispatcher an unbuilt table.
  Dispatcher() : table(config::make_capability_table("demo.ordavo.com", "ordavo.com")), dispatcher(table, EMBEDDED) {
    for (const char* name : {"window.title", "window.set_size", "notification.notify"}) {
      // Each handler records its own name in `ran` before replying, so a test can tell whether a
      // refused call reached its handler. The captured `name` points at a string literal, which
      // lives for the whole program.
      dispatcher.add(name, [this, name](const BridgeCall&, const Caller&, Reply reply) {
        ran.push_back(name);
        reply(json("ran " + std::string(name)));
      });
    }
  }

  // Sends one call with empty arguments and page id "page", from a caller with no page channel,
  // and gathers the single reply into an Answer.
  Answer call(const std::string& plugin, const std::string& command, const std::string& window,
              const std::string& origin) {
    Answer answer;
    int replies = 0;
    dispatcher.dispatch(BridgeCall{plugin, command, json::object(), "page"}, Caller{window, origin, nullptr},
                        [&](Result<json> r) {
                          ++replies;
                          if (r)
                            answer.value = *r;
                          else
                            answer.error = r.error().display();
                        });
    // The count is checked after `dispatch` returns, so each call must reply exactly once and
    // before returning. A handler that replied later, or twice, fails here.
    EXPECT_EQ(replies, 1);
    return answer;
  }

  config::CapabilityTable table;
  BridgeDispatcher dispatcher;
  std::vector<std::string> ran;
};

// Each case is refused for a different reason: the wrong origin kind, a command in no granted
// group, a registered command the table does not grant, a window other than "main", an origin
// matching no row, an unknown command of a known plugin, and an unknown plugin. The empty plugin
// name yields "plugin  not found" with two spaces.
TEST_F(Dispatcher, AnswersEachRefusalWithItsExactText) {
  struct {
    std::string plugin, command, window, origin, error;
  } cases[] = {
      {"window", "title", "main", "https://app.ordavo.com", "Command window.title not allowed by ACL"},
      {"opener", "open_url", "main", EMBEDDED, "Command opener.open_url not allowed by ACL"},
      {"window", "set_size", "main", EMBEDDED, "Command window.set_size not allowed by ACL"},
      {"notification", "notify", "splash", EMBEDDED, "Command notification.notify not allowed by ACL"},
      {"notification", "notify", "main", "https://app.ordavo.cn", "Command notification.notify not allowed by ACL"},
      {"window", "teleport", "main", EMBEDDED, "Command window.teleport not found"},
      {"shell", "execute", "main", EMBEDDED, "plugin shell not found"},
      {"", "", "main", EMBEDDED, "plugin  not found"},
  };
  for (const auto& c : cases) {
    Answer answer = call(c.plugin, c.command, c.window, c.origin);
    EXPECT_FALSE(answer.value) << c.plugin << "." << c.command;
    EXPECT_EQ(answer.error, c.error);
  }
  // gtest streams the message only when the check fails, so `ran.front()` is read only when `ran`
  // is not empty.
  EXPECT_TRUE(ran.empty()) << "a refused command ran: " << ran.front();
}

// The second call comes from a service origin, which is granted the notification group but not
// window.title. `ran` must list both handlers in call order.
TEST_F(Dispatcher, RunsAnAllowedCommandAndPassesItsAnswer) {
  EXPECT_EQ(call("window", "title", "main", EMBEDDED).value, json("ran window.title"));
  EXPECT_EQ(call("notification", "notify", "main", "https://app.ordavo.com").value, json("ran notification.notify"));
  EXPECT_EQ(ran, (std::vector<std::string>{"window.title", "notification.notify"}));
}

// window.theme is granted by the table but has no handler registered here. Its error must differ
// from both the ACL refusal and the "not found" texts.
TEST_F(Dispatcher, AllowedCommandWithoutImplementationFailsPlainly) {
  Answer answer = call("window", "theme", "main", EMBEDDED);
  EXPECT_FALSE(answer.value);
  EXPECT_EQ(answer.error, "Command window.theme is not available on this platform");
}

}  // namespace
}  // namespace ordavo::shell::bridge
