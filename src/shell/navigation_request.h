#pragma once
// What a web view tells a window's navigation decision about a navigation it is about to perform.

#include <cstdint>
#include <string>

namespace ordavo::shell {

struct NavigationRequest {
  // Which frame the navigation loads into. Some engines (WebKitGTK) cannot tell a page's own
  // navigation from a frame's before the response arrives: they ask with Unknown first and, when
  // that is allowed, ask again in the Response phase with the frame known.
  enum class Frame { Main, Sub, Unknown };
  enum class Phase { Navigation, Response };

  std::string target;  // the address about to be loaded
  Frame frame = Frame::Main;
  Phase phase = Phase::Navigation;
  // A request for a new top-level window (a target="_blank" link, window.open) rather than a
  // navigation of this window's own page.
  bool new_window = false;
  // Started by this program's Window::navigate (or the window's first load), not by the page.
  bool by_program = false;
  // The number of the user's latest click or activation key in this window (counting from 1);
  // 0 while the user has not acted in it. A navigation cannot say which input caused it, so the
  // latest one is what a decision may hold it to.
  std::uint64_t user_action = 0;

  bool top_level() const { return frame == Frame::Main || new_window; }
};

}  // namespace ordavo::shell
