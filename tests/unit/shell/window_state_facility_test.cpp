/*
 * These tests drive WindowStateFacility through a FakeBackend build, FakeApp window creation,
 * window events and quit, with a state file named .window-state.json in the app directory. On
 * creation, the facility applies any saved state through a fixed sequence of shell calls and then
 * shows and focuses the window. Moves and resizes reported by events update the record, and the
 * file is written at quit. Most checks compare the FakeApp's call log or the file read back
 * through parse_window_states.
 */
#include "shell/window_state_facility.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace ordavo::shell {
namespace {

using ordavo::testing::FakeApp;
using ordavo::testing::FakeBackend;
using ordavo::testing::TempDir;

// Members are initialized in declaration order, so dir exists before app takes its path and app
// exists before backend takes a reference to it.
class WindowStateFacilityTest : public ::testing::Test {
 protected:
  WindowStateFacilityTest() : app(dir.path()), backend(app) {}

  // Any file text is written before the build because the tests expect the build to pick up saved
  // state. "update-progress" and "splash" are the excluded labels for every fixture test.
  void start(std::optional<std::string> file_text = std::nullopt) {
    if (file_text) {
      ASSERT_TRUE(write_file(dir / ".window-state.json", *file_text));
    }
    AppDefinition definition;
    definition.facilities.push_back(
        std::make_unique<WindowStateFacility>(STATE_ALL, std::vector<std::string>{"update-progress", "splash"}));
    ASSERT_TRUE(backend.build(std::move(definition)));
  }

  // The fixed 1280x800 inner size is the width that later tests expect to find recorded at
  // creation.
  std::shared_ptr<Window> create(const std::string& label, bool visible) {
    WindowProperties p;
    p.label = label;
    p.visible = visible;
    p.inner_size = {1280, 800};
    auto window = app.create_window(p);
    EXPECT_TRUE(window);
    return *window;
  }

  // If the file cannot be read or parsed, a nonfatal failure is recorded and an empty map is
  // returned, so the caller's lookups still run.
  SavedWindowStates saved_file() {
    auto text = read_file(dir / ".window-state.json");
    EXPECT_TRUE(text);
    auto states = parse_window_states(text ? *text : "");
    EXPECT_TRUE(states);
    return states ? *states : SavedWindowStates{};
  }

  TempDir dir;
  FakeApp app;
  FakeBackend backend;
};

// Builds one JSON member with all ten fields, in the same order the serializer writes them.
// Decorated defaults to true and fullscreen to false.
std::string entry(const char* label, int w, int h, int x, int y, int px, int py, bool max, bool vis, bool dec = true,
                  bool full = false) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return "\"" + std::string(label) + "\": {\"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
         ", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"prev_x\": " + std::to_string(px) +
         ", \"prev_y\": " + std::to_string(py) + ", \"maximized\": " + b(max) + ", \"visible\": " + b(vis) +
         ", \"decorated\": " + b(dec) + ", \"fullscreen\": " + b(full) + "}";
}

// With no file, even a window created hidden is shown and focused. At quit, its creation size and
// a visible flag of true are written.
TEST_F(WindowStateFacilityTest, FirstStartRecordsTheWindowAndShowsIt) {
  start();
  create("main", false);
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"create main", "show main", "focus main"}));
  backend.quit();
  auto saved = saved_file();
  ASSERT_EQ(saved.count("main"), 1u);
  EXPECT_EQ(saved["main"].width, 1280u);
  EXPECT_TRUE(saved["main"].visible);
}

// A saved entry is applied as decorations, position, size and fullscreen, then show and focus. In
// the second app, the entry at 9000,9000 gets no position call, and a maximized entry adds a
// "maximized" call between size and fullscreen.
TEST_F(WindowStateFacilityTest, RestoresInOrderAndSkipsAPositionOnNoDisplay) {
  start("{" + entry("main", 1000, 700, 50, 60, 1, 2, false, true) + "}");
  create("main", false);
  EXPECT_EQ(app.calls(),
            (std::vector<std::string>{"create main", "decorations main true", "position main 50,60",
                                      "size main 1000x700", "fullscreen main false", "show main", "focus main"}));

  // A separate directory and app, with no excluded labels, so this file does not mix with the
  // fixture's.
  TempDir other;
  FakeApp app2(other.path());
  FakeBackend backend2(app2);
  ASSERT_TRUE(write_file(other / ".window-state.json",
                         "{" + entry("main", 1000, 700, 9000, 9000, 9100, 9100, true, true, false, true) + "}"));
  AppDefinition definition;
  definition.facilities.push_back(std::make_unique<WindowStateFacility>(STATE_ALL, std::vector<std::string>{}));
  ASSERT_TRUE(backend2.build(std::move(definition)));
  WindowProperties p;
  p.label = "main";
  ASSERT_TRUE(app2.create_window(p));
  EXPECT_EQ(app2.calls(),
            (std::vector<std::string>{"create main", "decorations main false", "size main 1000x700",
                                      "maximized main true", "fullscreen main true", "show main", "focus main"}));
}

// For a maximized entry, the position comes from prev_x and prev_y (200,150), not from x and y
// (0,0).
TEST_F(WindowStateFacilityTest, MaximizedWindowGoesBackToItsPreviousPosition) {
  start("{" + entry("main", 1000, 700, 0, 0, 200, 150, true, true) + "}");
  create("main", false);
  EXPECT_EQ(app.calls_starting_with("position"), (std::vector<std::string>{"position main 200,150"}));
}

// A visible flag of false means no show call. The excluded windows stay out of the file even after
// a Moved event, so only "main" is saved.
TEST_F(WindowStateFacilityTest, HiddenAtQuitStaysHiddenAndExcludedWindowsAreNeverRecorded) {
  start("{" + entry("main", 1000, 700, 50, 60, 1, 2, false, false) + "}");
  create("main", false);
  EXPECT_TRUE(app.calls_starting_with("show").empty());
  create("splash", true);
  create("update-progress", true);
  app.send_window_event("splash", {WindowEvent::Kind::Moved, {5, 5}, {}});
  backend.quit();
  auto saved = saved_file();
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_FALSE(saved["main"].visible);
}

// An entry with all-zero sizes, an entry with no fields, and text that is not JSON all give the
// same calls as a first start: create, show and focus only.
TEST_F(WindowStateFacilityTest, EmptyOrBrokenEntriesCountAsNothingSaved) {
  for (std::string text : {"{" + entry("main", 0, 0, 0, 0, 0, 0, false, true) + "}", std::string("{\"main\": {}}"),
                           std::string("garbage")}) {
    TempDir d;
    FakeApp a(d.path());
    FakeBackend b(a);
    ASSERT_TRUE(write_file(d / ".window-state.json", text));
    AppDefinition definition;
    definition.facilities.push_back(std::make_unique<WindowStateFacility>(STATE_ALL, std::vector<std::string>{}));
    ASSERT_TRUE(b.build(std::move(definition)));
    WindowProperties p;
    p.label = "main";
    p.visible = false;
    ASSERT_TRUE(a.create_window(p));
    EXPECT_EQ(a.calls(), (std::vector<std::string>{"create main", "show main", "focus main"})) << text;
  }
}

// The last move gives x,y (300,200), and the move before it becomes prev_x,prev_y (100,100). The
// size comes from the Resized event (1400x900).
TEST_F(WindowStateFacilityTest, RecordsMovesResizesAndTheStateAtQuit) {
  start();
  auto main = create("main", true);
  main->set_position({100, 100});
  app.send_window_event("main", {WindowEvent::Kind::Moved, {100, 100}, {}});
  main->set_position({300, 200});
  app.send_window_event("main", {WindowEvent::Kind::Moved, {300, 200}, {}});
  main->set_size({1400, 900});
  app.send_window_event("main", {WindowEvent::Kind::Resized, {}, {1400, 900}});
  backend.quit();
  auto s = saved_file()["main"];
  EXPECT_EQ(s.x, 300);
  EXPECT_EQ(s.y, 200);
  EXPECT_EQ(s.prev_x, 100);
  EXPECT_EQ(s.prev_y, 100);
  EXPECT_EQ(s.width, 1400u);
  EXPECT_EQ(s.height, 900u);
}

// set_size and set_position send no event here, and the Resized event arrives while the fake state
// is maximized. So the maximized flag is saved, but width and position keep their creation values.
TEST_F(WindowStateFacilityTest, MaximizedOrMinimizedGeometryIsNotRecorded) {
  start();
  auto main = create("main", true);
  main->set_size({1000, 700});
  main->set_position({40, 30});
  auto fake = app.window("main");
  auto st = fake->window_state();
  st.maximized = true;
  st.inner_size = {1920, 1080};
  st.outer_position = {0, 0};
  fake->set_state(st);
  app.send_window_event("main", {WindowEvent::Kind::Resized, {}, {1920, 1080}});
  backend.quit();
  auto s = saved_file()["main"];
  EXPECT_TRUE(s.maximized);
  EXPECT_EQ(s.width, 1280u);  // recorded at creation, not the maximized size
  EXPECT_EQ(s.x, 0);          // the move while maximized was not reported; creation position stays
}

// Because the app path lies under a plain file, the directory cannot be created. Build and quit
// still succeed, no directory appears, and the log ends at "focus main" with no call reporting the
// failure.
TEST(WindowStateFacility, AnUnusableDirectoryIsSilent) {
  // A plain file where the directory should be: nothing can be read or written, as root too.
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "blocker", "x"));
  FakeApp app(dir / "blocker" / "app");
  FakeBackend backend(app);
  AppDefinition definition;
  definition.facilities.push_back(std::make_unique<WindowStateFacility>(STATE_ALL, std::vector<std::string>{}));
  ASSERT_TRUE(backend.build(std::move(definition)));
  WindowProperties p;
  p.label = "main";
  ASSERT_TRUE(app.create_window(p));
  backend.quit();
  EXPECT_FALSE(std::filesystem::exists(dir / "blocker" / "app"));
  EXPECT_EQ(app.calls().back(), "focus main");  // nothing reported
}

}  // namespace
}  // namespace ordavo::shell
