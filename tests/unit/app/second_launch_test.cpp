/*
 * Tests how a second launch and deep-link payloads bring the main window forward. Each fixture
 * test starts with a hidden main window and an empty call log. It compares only window calls, with
 * event emits and listens filtered out, against the show, unminimize and focus sequence.
 */
#include "lib/app/second_launch.h"

#include <gtest/gtest.h>

#include "config/client_config.h"
#include "shell/deep_link_facility.h"
#include "support/fake_shell.h"
#include "support/window_properties.h"

namespace ordavo::app {
namespace {

using Calls = std::vector<std::string>;
// The sequence that brings main to the front; tests expect it once per focus, or not at all.
const Calls FOCUS = {"show main", "unminimize main", "focus main"};

class SecondLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.create_window(testing::window_named("main", false)).ok());
    app.clear_calls();
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so calls beginning with emit or listen are
  // dropped.
  Calls window_calls() {
    Calls out;
    for (auto& call : app.calls()) {
      if (call.rfind("emit", 0) != 0 && call.rfind("listen", 0) != 0) out.push_back(call);
    }
    return out;
  }
  testing::FakeApp app;
};

TEST_F(SecondLaunch, DeepLinkFocusesOnlyForAJsonArrayOfUrls) {
  struct {
    const char* payload;
    bool focuses;
  } cases[] = {
      {R"(["ordavo://x"])", true},
      {R"(["ordavo://a", "https://b.example/p?q=1"])", true},
      {R"([])", true},
      {R"("ordavo://x")", false},
      {R"({"url": "ordavo://x"})", false},
      {R"(["ordavo://x", 3])", false},
      {R"(["not a url"])", false},
      {R"(["://x"])", false},
      {R"(["1ab:x"])", false},
      {R"(["https://"])", false},
      {R"(["http://exa mple.com/"])", false},
      {R"(["ordavo:"])", true},
      {R"(["ordavo://x")", false},
      {"", false},
      {"[\"ordavo://\xff\"]", false},
  };
  for (const auto& c : cases) {
    app.clear_calls();
    on_deep_link(app, c.payload);
    EXPECT_EQ(window_calls(), c.focuses ? FOCUS : Calls{}) << c.payload;
  }
}

TEST_F(SecondLaunch, TheListenerReceivesTheFacilitysEventAndNeverNavigates) {
  start_deep_link_listener(app);
  shell::DeepLinkFacility deep_links(config::client_config().facility_settings.deep_link.desktop_schemes, {});
  deep_links.open_urls(app, {"ordavo://somewhere"});
  EXPECT_EQ(window_calls(), FOCUS);
}

TEST_F(SecondLaunch, HandOverFocusesAndPassesLinksToTheDeepLinkFacility) {
  start_deep_link_listener(app);
  shell::DeepLinkFacility deep_links({"ordavo"}, {});
  auto handler = second_instance_handler(deep_links);

  handler(app, {"/usr/bin/ordavo-desktop"}, "/home/u");
  EXPECT_EQ(window_calls(), FOCUS);
  EXPECT_TRUE(app.calls_starting_with("emit").empty());

  app.clear_calls();
  handler(app, {"/usr/bin/ordavo-desktop", "ordavo://open/1"}, "/home/u");
  EXPECT_EQ(app.calls_starting_with("emit"), Calls{R"(emit deep-link://new-url ["ordavo://open/1"])"});
  // A launch with one link gives two focus sequences: one from the handler and one from the
  // listener reacting to the emitted event, as the listener test shows. The launch without a link
  // focused only once.
  EXPECT_EQ(window_calls(),
            (Calls{"show main", "unminimize main", "focus main", "show main", "unminimize main", "focus main"}));
  EXPECT_EQ(deep_links.current_urls(), Calls{"ordavo://open/1"});
}

// Without a main window neither entry point records any call.
TEST(SecondLaunchWithoutMainWindow, NothingHappens) {
  testing::FakeApp app;
  on_second_instance(app, {""}, "");
  on_deep_link(app, R"(["ordavo://x"])");
  EXPECT_TRUE(app.calls().empty());
}

}  // namespace
}  // namespace ordavo::app
