// The portable commands of the bridge on the fake shell: paths, images held as resources, and
// events relayed to the pages that listen.

#include "shell/bridge/shell_commands.h"

#include <gtest/gtest.h>

#include <optional>

#include "config/capability_table.h"
#include "shell/bridge/image_commands.h"
#include "support/fake_shell.h"

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

// The origin the dispatcher treats as its embedded pages; every call here claims it.
constexpr const char* EMBEDDED = "ordavo-app://localhost";

// A notifier that always reports unavailable and fails every show.
class NoNotifier final : public DesktopNotifier {
 public:
  void check_available(std::function<void(bool)> done) override { done(false); }
  Result<Id> show(const Note&, std::function<void()>, std::function<void()>) override { return Error("none"); }
  void close(Id) override {}
};

// Records each event as a one-key object {name: payload}, unlike the notification tests.
class RecordingPage final : public PageChannel {
 public:
  std::vector<json> events;
  void deliver(const std::string& event, const json& payload) override { events.push_back({{event, payload}}); }
};

class ShellCommands : public ::testing::Test {
 protected:
  // `app` and `notifier` are declared before `dispatcher`, so both exist when `add_shell_commands`
  // is given them.
  ShellCommands() : table(config::make_capability_table("demo.ordavo.com", "ordavo.com")), dispatcher(table, EMBEDDED) {
    add_shell_commands(dispatcher, app, notifier);
    // Both decoders always fail, so `from_rgba` is the only way this test makes an image.
    add_image_commands(dispatcher, std::make_shared<ResourceTable>(),
                       {[](const std::vector<std::uint8_t>&) -> Result<Image> { return Error("no decoder"); },
                        [](const std::filesystem::path&) -> Result<Image> { return Error("no decoder"); }});
  }

  // The caller is always at the embedded origin. The page channel may be null, and the window
  // defaults to "main".
  Result<json> call(const std::string& plugin, const std::string& command, json args,
                    std::shared_ptr<RecordingPage> page = nullptr, const std::string& window = "main") {
    std::optional<Result<json>> answer;
    dispatcher.dispatch(BridgeCall{plugin, command, std::move(args), "p"}, Caller{window, EMBEDDED, page},
                        [&](Result<json> r) { answer.emplace(std::move(r)); });
    return answer ? *answer : Result<json>(Error("no answer"));
  }
  // For calls that must succeed. On failure it records the error and returns null JSON.
  json value(const std::string& plugin, const std::string& command, json args) {
    auto r = call(plugin, command, std::move(args));
    EXPECT_TRUE(r.ok()) << plugin << "." << command << ": " << (r ? "" : r.error().display());
    return r ? *r : json();
  }

  testing::FakeApp app;
  NoNotifier notifier;
  config::CapabilityTable table;
  BridgeDispatcher dispatcher;
};

TEST_F(ShellCommands, PathsAreWorkedOutAsText) {
  struct {
    const char* command;
    json args;
    json expected;
  } cases[] = {
      {"basename", {{"path", "/a/b/report.pdf"}}, "report.pdf"},
      {"basename", {{"path", "/a/b/report.pdf"}, {"ext", ".pdf"}}, "report"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"dirname", {{"path", "/a/b/report.pdf"}}, "/a/b"},
      {"dirname", {{"path", "report.pdf"}}, "."},
      {"extname", {{"path", "/a/b/report.tar.gz"}}, "gz"},
      {"extname", {{"path", "/a/b/README"}}, ""},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"normalize", {{"path", "/a/./b/../c//d/"}}, "/a/c/d"},
      {"join", {{"paths", {"/a", "b", "../c", "/d"}}}, "/a/c/d"},
      {"resolve", {{"paths", {"/x", "y", "/abs", "z/.."}}}, "/abs"},
  };
  for (const auto& c : cases) EXPECT_EQ(value("path", c.command, c.args), c.expected) << c.command << " " << c.args;
  // Path segments must be strings, and basename needs a path.
  EXPECT_FALSE(call("path", "join", {{"paths", {1}}}).ok());
  EXPECT_FALSE(call("path", "basename", json::object()).ok());
}

TEST_F(ShellCommands, ImagesLiveAsResourcesUntilClosed) {
  // 2×1 pixels at 4 bytes each need exactly 8 values. size and rgba read them back unchanged.
  json rid = value("image", "from_rgba", {{"width", 2}, {"height", 1}, {"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}});
  EXPECT_EQ(value("image", "size", {{"rid", rid}}), json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(value("image", "rgba", {{"rid", rid}}), json({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(call("resources", "close", {{"rid", rid}}).ok());
  EXPECT_FALSE(call("image", "size", {{"rid", rid}}).ok());
  // A second close of the same rid fails, so close is not repeatable.
  EXPECT_FALSE(call("resources", "close", {{"rid", rid}}).ok());
  // Pixel counts that do not fit the size, sizes out of range, values that are not bytes.
  EXPECT_FALSE(call("image", "from_rgba", {{"width", 2}, {"height", 1}, {"rgba", {1, 2, 3, 4}}}).ok());
  EXPECT_FALSE(call("image", "from_rgba", {{"width", 0}, {"height", 1}, {"rgba", json::array()}}).ok());
  // 256 does not fit in a byte.
  EXPECT_FALSE(call("image", "from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 256}}}).ok());
  // 100000 × 100000 is 10^10 pixels; this must fail even with no pixel data.
  EXPECT_FALSE(call("image", "from_rgba", {{"width", 100000}, {"height", 100000}, {"rgba", json::array()}}).ok());
}

TEST_F(ShellCommands, EventsReachTheListeningPagesOfTheirWindow) {
  auto in_main = std::make_shared<RecordingPage>();
  auto other = std::make_shared<RecordingPage>();
  // Both pages listen from the main window; `listen` answers with the listener's id.
  auto id = call("event", "listen", {{"event", "refresh"}}, in_main);
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(call("event", "listen", {{"event", "refresh"}}, other, "main").ok());

  // The program's own event system carries page events, and the program's events reach pages.
  std::vector<std::string> native;
  // A listener on the fake app's own event system, which receives the payload as JSON text.
  app.listen("refresh", [&](const std::string& payload) { native.push_back(payload); });
  ASSERT_TRUE(call("event", "emit", {{"event", "refresh"}, {"payload", {{"n", 1}}}}).ok());
  EXPECT_EQ(native, std::vector<std::string>{R"({"n":1})"});
  ASSERT_EQ(in_main->events.size(), 1u);
  // The page gets {"event": {...}}, because RecordingPage wraps the delivered object under the
  // event name. That object holds the event name, the id of the page's own listener, and the
  // payload.
  EXPECT_EQ(in_main->events[0], json({{"event", {{"event", "refresh"}, {"id", *id}, {"payload", {{"n", 1}}}}}}));

  ASSERT_TRUE(call("event", "unlisten", {{"id", *id}}).ok());
  // splash has no listener, so this reaches no page.
  ASSERT_TRUE(call("event", "emit_to", {{"target", "splash"}, {"event", "refresh"}}).ok());
  ASSERT_TRUE(call("event", "emit_to", {{"target", "main"}, {"event", "refresh"}, {"payload", 2}}).ok());
  EXPECT_EQ(in_main->events.size(), 1u);
  // in_main stopped at one event after unlisten. other got the emit and the emit_to "main", so
  // two.
  EXPECT_EQ(other->events.size(), 2u);
  EXPECT_EQ(native.size(), 1u);  // emit_to is for pages only
}

// Each value must equal what FakeApp supplies as the program's settings.
TEST_F(ShellCommands, ApplicationFactsComeFromTheShellSettings) {
  EXPECT_EQ(value("app", "name", json::object()), json("Fake Program"));
  EXPECT_EQ(value("app", "identifier", json::object()), json("com.ordavo.fake"));
  EXPECT_EQ(value("app", "version", json::object()), json("1.2.3"));
  EXPECT_EQ(value("app", "shell_version", json::object()), json("1.2.3"));
  EXPECT_EQ(value("app", "supports_multiple_windows", json::object()), json(true));
}

}  // namespace
}  // namespace ordavo::shell::bridge
