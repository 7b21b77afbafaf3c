/*
 * These tests cover how DeepLinkFacility finds links in an argument list, remembers the URLs it
 * was last given and emits them as one JSON array on DEEP_LINK_EVENT. Links from the launch
 * arguments are held back until a window is created. The FakeApp records every emit as a call, so
 * tests can see what was announced and when.
 */
#include "shell/deep_link_facility.h"

#include <gtest/gtest.h>

#include "shell/backend.h"
#include "support/fake_shell.h"
#include "support/window_properties.h"

namespace ordavo::shell {
namespace {

using testing::FakeApp;
using Args = std::vector<std::string>;

// The first argument is always treated as the program path, so a lone link yields nothing. The
// scheme matches without regard to case ("ORDAVO:b") but must be followed by a colon, so
// "ordavox:y" and a bare "ordavo" are left out.
TEST(DeepLinkFacility, FindsLinksOfItsSchemesAfterTheProgramPath) {
  // The constructor takes the schemes, then the launch arguments; none are given here.
  DeepLinkFacility facility({"ordavo"}, {});
  struct {
    Args arguments;
    Args expected;
  } cases[] = {
      {{"ordavo://as-program-path"}, {}},
      {{"prog", "ordavo://a", "--flag", "ORDAVO:b", "https://x", "ordavox:y", "ordavo"}, {"ordavo://a", "ORDAVO:b"}},
      {{"prog"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(facility.links_in(c.arguments), c.expected);
}

TEST(DeepLinkFacility, KeepsAndAnnouncesTheUrlsInOrder) {
  FakeApp app;
  std::vector<std::string> payloads;
  app.listen(DEEP_LINK_EVENT, [&](const std::string& payload) { payloads.push_back(payload); });
  DeepLinkFacility facility({"ordavo"}, {});

  // The payload keeps the given order, b before a, not a sorted order.
  facility.open_urls(app, {"ordavo://b", "ordavo://a"});
  facility.open_urls(app, {});  // nothing to open: no event, current URLs stay
  EXPECT_EQ(payloads, Args{R"(["ordavo://b","ordavo://a"])"});
  EXPECT_EQ(facility.current_urls(), (Args{"ordavo://b", "ordavo://a"}));

  // The stray 0xFF byte becomes U+FFFD (EF BF BD) in both the emitted payload and the stored URL.
  facility.open_urls(app, {"ordavo://\xff"});  // a first launch's raw bytes still announce
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1], "[\"ordavo://\xEF\xBF\xBD\"]");
  EXPECT_EQ(facility.current_urls(), Args{"ordavo://\xEF\xBF\xBD"}) << "kept as announced";
}

// Two windows are created, but only one emit is expected, during the first window's creation; the
// second window does not announce the launch links again.
TEST(DeepLinkFacility, AnnouncesTheLaunchLinksOnceTheFirstWindowIsCreated) {
  FakeApp app;
  shell::AppDefinition definition;
  definition.facilities.push_back(std::make_unique<DeepLinkFacility>(Args{"ordavo"}, Args{"prog", "ordavo://start"}));
  testing::FakeBackend backend(app);
  // The launch links must not be emitted here, because no window or listener exists yet.
  ASSERT_EQ(*backend.build(std::move(definition)), Backend::BuildOutcome::Built);
  EXPECT_TRUE(app.calls_starting_with("emit").empty());  // nobody could listen yet

  ASSERT_TRUE(app.create_window(testing::window_named("splash")).ok());
  ASSERT_TRUE(app.create_window(testing::window_named("main")).ok());
  EXPECT_EQ(app.calls_starting_with("emit"), Args{R"(emit deep-link://new-url ["ordavo://start"])"});
}

// With no matching argument after the program path, creating a window emits nothing.
TEST(DeepLinkFacility, ALaunchWithoutLinksAnnouncesNothing) {
  FakeApp app;
  DeepLinkFacility facility({"ordavo"}, {"prog", "--x"});
  auto window = app.create_window(testing::window_named("splash"));
  ASSERT_TRUE(window.ok());
  facility.on_window_created(app, **window);
  EXPECT_TRUE(app.calls_starting_with("emit").empty());
}

}  // namespace
}  // namespace ordavo::shell
