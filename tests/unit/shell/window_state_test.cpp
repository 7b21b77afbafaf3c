/*
 * These tests cover writing and reading the window-state file and checking whether a saved
 * rectangle lies on a display. serialize_window_states writes the ten fields of each entry in a
 * fixed order with two-space indentation. parse_window_states rejects the whole text if any entry
 * has a fault. lies_on_a_monitor checks a saved state against a list of monitor rectangles.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

namespace ordavo::shell {
namespace {

// The negative y shows that coordinates are signed and are read back as negative numbers.
constexpr const char* kComplete = R"({"main": {"width": 1280, "height": 800, "x": 10, "y": -20, "prev_x": 3,
  "prev_y": 4, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})";

// The positional initializer follows field order: width, height, x, y, prev_x, prev_y, maximized,
// visible, decorated, fullscreen. Parsing the output gives back the same map.
TEST(WindowStateFile, WritesTheTenFieldsInOrderInTwoSpaceForm) {
  SavedWindowStates states{{"main", {1280, 800, 10, -20, 3, 4, true, false, true, false}}};
  EXPECT_EQ(serialize_window_states(states),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 800,\n"
            "    \"x\": 10,\n"
            "    \"y\": -20,\n"
            "    \"prev_x\": 3,\n"
            "    \"prev_y\": 4,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  auto back = parse_window_states(serialize_window_states(states));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, states);
}

// Each bad text below must make parsing fail, including one that holds a valid entry beside an
// empty one.
TEST(WindowStateFile, AnyFaultDiscardsTheWholeFile) {
  auto good = parse_window_states(kComplete);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->at("main").y, -20);

  // The x of 2147483648 is one past the largest signed 32-bit value; the others are a negative
  // width, a number where a boolean belongs and a fractional width.
  const char* bad[] = {
      "",
      "not json",
      "[]",
      R"({"main": 5})",
      // one field missing
      R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false,
          "visible": true, "decorated": true}})",
      // a complete entry beside an incomplete one
      R"({"a": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}, "b": {}})",
      // wrong types and ranges
      R"({"main": {"width": -1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 1, "height": 1, "x": 2147483648, "y": 0, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": 0,
          "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 1.5, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}})",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_window_states(text)) << text;
}

// A default state is empty, and changing only visible is enough to make it non-empty.
TEST(WindowStateFile, EmptyEntryAndDisplayCheck) {
  EXPECT_TRUE(SavedWindowState{}.is_empty());
  SavedWindowState hidden;
  hidden.visible = false;
  EXPECT_FALSE(hidden.is_empty());

  // The first monitor spans x 0–1920 and y 0–1080. The second spans x 1920–3200 and y 0–1024.
  std::vector<Monitor> monitors{{{0, 0}, {1920, 1080}, 1.0}, {{1920, 0}, {1280, 1024}, 1.0}};
  struct {
    SavedWindowState state;
    bool on_display;
  } cases[] = {
      {{800, 600, 100, 100, 0, 0, false, true, true, false}, true},
      {{800, 600, -700, -500, 0, 0, false, true, true, false}, true},  // only the bottom-right corner is on
      {{800, 600, 3000, 500, 0, 0, false, true, true, false}, true},   // on the second display
      {{800, 600, 5000, 5000, 0, 0, false, true, true, false}, false},
      {{800, 600, -2000, 100, 0, 0, false, true, true, false}, false},
  };
  // For example, 800x600 at -700,-500 reaches x 100 and y 100, inside the first monitor. At
  // -2000,100 it ends at x -1200, left of every monitor.
  for (const auto& c : cases) {
    EXPECT_EQ(lies_on_a_monitor(c.state, monitors), c.on_display) << c.state.x << "," << c.state.y;
  }
  // With no monitors, no state counts as on a display.
  EXPECT_FALSE(lies_on_a_monitor(cases[0].state, {}));
}

}  // namespace
}  // namespace ordavo::shell
